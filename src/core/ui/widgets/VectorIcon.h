#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>

namespace tw {

// Icons drawn from a few strokes in a theme colour, so that screens need no
// picture files and stay sharp at any scale.
class VectorIcon : public QWidget {
    Q_OBJECT
public:
    enum class Shape {
        Mail, Sms, CheckCircle, Copy, ArrowBack,
        // identity screens
        Shield, Warning, Download, ArrowForward, Check, ErrorCircle, Info, KeyOff, Restore,
        // the desktop sidebar's entries
        Grid, Gavel, People, ShieldCheck, Verified, CreditCard, Padlock, Gift, Help, AdminPanel,
        // the administration dashboard
        Subscriptions, Payments, CloudDone, Architecture, Photo, Videocam, Mic, Person, Tune, SearchOff,
        // sign-in screens
        Fingerprint, Lock, LockOpen, LockReset, Globe, Exit,
        // the proof detail
        Link, Pdf, Eye, CloudUpload, Hourglass, Folder, FolderOpen, ChevronRight, Search, Close, Save, Delete, File,
        // the help screens (ChevronForward and Send point the way of reading)
        Faq, Bug, Feedback, StarFilled, StarOutline, Send, ChevronForward, ExpandMore, ExpandLess, Refresh,
        // the web capture screens (a 24-unit grid, a stroke of a twelfth)
        Camera, Desktop, Plus, Calendar, EyeOff, Document
    };

    VectorIcon(Shape shape, int size, QColor colour, QWidget* parent = nullptr);
    Shape shape() const { return shape_; }
    QColor colour() const { return colour_; }
    void setShape(Shape shape, const QColor& colour);

    // The icon as a pixmap (for buttons).
    static QPixmap pixmap(Shape shape, int size, const QColor& colour, qreal devicePixelRatio = 1.0);
    // The same picture in every mode, so a disabled button keeps its colour.
    static QIcon icon(Shape shape, int size, const QColor& colour);
    static void paint(QPainter& painter, Shape shape, const QRectF& box, const QColor& colour);
    // Arrows that point the way of reading, drawn mirrored right to left.
    static bool isDirectional(Shape shape);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Shape shape_;
    QColor colour_;
};

} // namespace tw
