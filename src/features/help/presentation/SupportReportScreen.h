#pragma once

#include "features/help/data/SupportReport.h"
#include "features/help/data/SupportService.h"

#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tw {

class ProviderContainer;
class ProgressRing;
class StarRating;

// Fills in and sends one bug report or one feedback; closes with true once
// the report was sent.
class SupportReportScreen : public QWidget {
    Q_OBJECT
public:
    SupportReportScreen(ProviderContainer& container, SupportReportKind kind, QWidget* parent = nullptr);

    SupportReportKind kind() const { return kind_; }
    bool isSending() const { return state_.sending; }
    void send();

private:
    struct State {
        QString version; // empty until known
        bool sending = false;
        const char* error = nullptr; // translation key, shown in the current language
        std::optional<int> rating;
    };
    void render();
    void limitMessage();
    void finish(SupportSubmitResult result);

    SupportReportKind kind_;
    std::shared_ptr<SupportService> service_;
    State state_;
    QString language_;

    QLabel* title_ = nullptr;
    QLabel* intro_ = nullptr;
    QLabel* ratingLabel_ = nullptr;
    QLabel* sendText_ = nullptr;
    StarRating* stars_ = nullptr;
    QPlainTextEdit* message_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* attached_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* send_ = nullptr;
    ProgressRing* progress_ = nullptr;
};

} // namespace tw
