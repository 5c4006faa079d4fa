#pragma once

#include <QWidget>

#include <array>

class QLineEdit;

namespace tw {

// Six boxes for an SMS code, shared by the enrolment and verification
// screens. Each holds one character (a paste keeps its first one only) and
// asks for the numeric keyboard. A character moves the focus to the next box
// (not from the last), emptying a box moves it back (not from the first), and
// every change that leaves all six filled emits completed().
class SmsCodeBoxes : public QWidget {
    Q_OBJECT
public:
    static constexpr int kLength = 6;

    explicit SmsCodeBoxes(QWidget* parent = nullptr);

    // The six texts joined in order.
    QString code() const;
    QLineEdit* box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }
    bool isComplete() const;

Q_SIGNALS:
    void completed();

private:
    void onChanged(int index);
    std::array<QLineEdit*, kLength> boxes_{};
};

} // namespace tw
