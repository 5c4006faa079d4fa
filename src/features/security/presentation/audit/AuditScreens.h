#pragma once

#include <QWidget>

namespace tw {

// The public verifier of an anchored proof, read by its transaction id; it
// works without a signed-in user. For now a titled page.
class AuditScreen : public QWidget {
    Q_OBJECT
public:
    explicit AuditScreen(QWidget* parent = nullptr);
};

} // namespace tw
