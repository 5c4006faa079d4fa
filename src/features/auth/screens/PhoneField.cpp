/*
 * Turns a country choice plus loosely typed digits into an international phone number, and back.
 * The helpers in the phone namespace wrap libphonenumber and hold no state of their own; the
 * widget combines them with a country selector, a line edit and a warning label. The selector
 * stores the region code as item data, and that code is the key for parsing, validation and the
 * calling code. User edits and country changes both refresh the warning and then emit changed(),
 * whereas filling the number from code does not count as a user edit.
 */
#include "features/auth/screens/PhoneField.h"

#include "core/ui/AppTheme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

#include <phonenumbers/phonenumberutil.h>

#include <algorithm>
#include <set>
#include <vector>

namespace tw {
namespace phone {
namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

// The instance is a singleton owned by the library, so callers borrow it and must not delete it.
const PhoneNumberUtil& util() { return *PhoneNumberUtil::GetInstance(); }

// Keeps digits in their order and drops the rest, including a leading plus: "06 12-34" becomes
// "061234". QChar::isDigit() accepts decimal digits of other scripts as well as 0 to 9.
QString digitsOf(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c.isDigit()) digits += c;
    }
    return digits;
}

// The region applies to numbers typed in national form; text starting with "+" carries its own
// country code, so the result may belong to another country than the one passed in. Text without a
// digit is turned away before the library is asked.
std::optional<PhoneNumber> parse(const QString& region, const QString& typed) {
    if (digitsOf(typed).isEmpty()) return std::nullopt;
    PhoneNumber number;
    if (util().Parse(typed.toStdString(), region.toStdString(), &number) != PhoneNumberUtil::NO_PARSING_ERROR) {
        return std::nullopt;
    }
    return number;
}

} // namespace

int callingCode(const QString& region) { return util().GetCountryCodeForRegion(region.toStdString()); }

// For FR, "06 12 34 56 78" parses with country code 33 and yields "612345678", without the trunk
// 0. The code comparison matters for text typed with "+": a number of another country parses but
// does not match, and so takes the digits path. Regions sharing a code, such as US and CA, pass it
// for each other.
QString nationalSignificantNumber(const QString& region, const QString& typed) {
    if (const auto number = parse(region, typed); number && static_cast<int>(number->country_code()) == callingCode(region)) {
        std::string nsn;
        util().GetNationalSignificantNumber(*number, &nsn);
        return QString::fromStdString(nsn);
    }
    return digitsOf(typed);
}

// With FR, "06 12 34 56 78" gives "+33612345678". Empty input still gives "+33", so a caller that
// needs a number has to test for emptiness first.
QString international(const QString& region, const QString& typed) {
    return QStringLiteral("+") + QString::number(callingCode(region)) + nationalSignificantNumber(region, typed);
}

// Validity is tested against the region itself and not just its calling code, so a US number is
// refused under CA although both use 1. FIXED_LINE_OR_MOBILE is accepted because in some
// countries, the US among them, the two kinds cannot be told apart by number.
bool isValidMobile(const QString& region, const QString& typed) {
    const auto number = parse(region, typed);
    if (!number || !util().IsValidNumberForRegion(*number, region.toStdString())) return false;
    const auto type = util().GetNumberType(*number);
    return type == PhoneNumberUtil::MOBILE || type == PhoneNumberUtil::FIXED_LINE_OR_MOBILE;
}

std::optional<Parsed> parseInternational(const QString& text) {
    PhoneNumber number;
    // "ZZ" is the library's unknown region. With no default country to fall back on, a number in
    // national form fails to parse here.
    if (util().Parse(text.trimmed().toStdString(), "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) return std::nullopt;
    std::string region;
    util().GetRegionCodeForNumber(number, &region);
    // A number can parse and still match no region's ranges, for instance when it is too short.
    // The main region of its calling code is then used, such as GB for 44.
    if (region.empty() || region == "ZZ") util().GetRegionCodeForCountryCode(number.country_code(), &region);
    if (region.empty() || region == "ZZ") return std::nullopt;
    std::string nsn;
    util().GetNationalSignificantNumber(number, &nsn);
    return Parsed{QString::fromStdString(region), QString::fromStdString(nsn)};
}

} // namespace phone

namespace {

struct Country {
    QString region;
    QString name;
    int code;
};

// Every region the library knows, named in the current language.
const std::vector<Country>& countries() {
    // Built on the first call and kept until the program ends, so later fields reuse the same list
    // and order.
    static const std::vector<Country> list = [] {
        std::set<std::string> regions;
        i18n::phonenumbers::PhoneNumberUtil::GetInstance()->GetSupportedRegions(&regions);
        std::vector<Country> out;
        for (const std::string& r : regions) {
            const QString region = QString::fromStdString(r);
            const QLocale::Territory territory = QLocale::codeToTerritory(region);
            // A region Qt has no territory for is listed under its bare code.
            const QString name = territory == QLocale::AnyTerritory ? region : QLocale::territoryToString(territory);
            out.push_back({region, name, phone::callingCode(region)});
        }
        // The set delivers regions by code; this reorders them by name. The selector shows codes,
        // so its entries follow the names in the tooltips and not the visible text.
        std::sort(out.begin(), out.end(), [](const Country& a, const Country& b) {
            return QString::localeAwareCompare(a.name, b.name) < 0;
        });
        return out;
    }();
    return list;
}

} // namespace

PhoneField::PhoneField(const QString& label, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("phoneField"));
    const AppTheme& theme = currentTheme();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(theme.metrics.gapSmall);
    country_ = new QComboBox(this);
    country_->setObjectName(QStringLiteral("countrySelector"));
    country_->setAccessibleName(label);
    for (const Country& c : countries()) {
        // The entry reads "FR +33" and carries "FR" as its data, which region() returns and
        // setRegion() searches for. The text can change freely, the data cannot.
        country_->addItem(QStringLiteral("%1 +%2").arg(c.region).arg(c.code), c.region);
        country_->setItemData(country_->count() - 1, QStringLiteral("%1 (+%2)").arg(c.name).arg(c.code), Qt::ToolTipRole);
    }
    country_->setMinimumHeight(theme.metrics.controlHeight);
    country_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    number_ = new QLineEdit(this);
    number_->setObjectName(QStringLiteral("phoneNumber"));
    number_->setPlaceholderText(label);
    number_->setAccessibleName(label);
    number_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    number_->setMinimumHeight(theme.metrics.controlHeight);
    row->addWidget(country_);
    row->addWidget(number_, 1);
    column->addLayout(row);
    mark_ = new QLabel(QString::fromLatin1(kInvalidMobile), this);
    mark_->setObjectName(QStringLiteral("phoneInvalid"));
    setRole(mark_, "caption");
    mark_->setStyleSheet(QStringLiteral("color: %1;").arg(theme.error.name()));
    mark_->hide();
    column->addWidget(mark_);
    // Comes before the connections below, so choosing the initial country emits no changed().
    setRegion(QStringLiteral("FR"));
    // textEdited fires for user input but not for setText(), which keeps touched_ false when the
    // field is filled in from code.
    connect(number_, &QLineEdit::textEdited, this, [this] {
        touched_ = true;
        updateMark();
        Q_EMIT changed();
    });
    // A new country can make the same digits valid or invalid, so the mark is worked out again.
    // Choosing a country does not set touched_.
    connect(country_, &QComboBox::currentIndexChanged, this, [this] {
        updateMark();
        Q_EMIT changed();
    });
    setFocusProxy(number_);
    // Drawn like the other inputs of the sign-in forms.
    setStyleSheet(QStringLiteral("QComboBox#countrySelector, QLineEdit#phoneNumber { background: %1; color: %2;"
                                 " border: 1px solid %3; border-radius: %4px; padding: 0 12px; font-size: %5px; }"
                                 "QComboBox#countrySelector:focus, QLineEdit#phoneNumber:focus { border: 2px solid %6; }"
                                 "QComboBox#countrySelector::drop-down { border: none; width: 20px; }")
                      .arg(QStringLiteral("rgba(255, 255, 255, 0.9)"), theme.onSurface.name(), theme.outline.name())
                      .arg(theme.metrics.radius)
                      .arg(theme.type.body + 1)
                      .arg(theme.seed.name()));
}

QString PhoneField::region() const { return country_->currentData().toString(); }

// A region missing from the list leaves the current choice as it is.
void PhoneField::setRegion(const QString& region) {
    const int index = country_->findData(region);
    if (index >= 0) country_->setCurrentIndex(index);
}

QString PhoneField::nationalNumber() const { return number_->text(); }

// "+33612345678" selects FR and puts "612345678" in the input; text that cannot be parsed leaves
// both unchanged. The mark is refreshed explicitly because setText() does not trigger the
// textEdited handler.
void PhoneField::setInternationalNumber(const QString& text) {
    if (const auto parsed = phone::parseInternational(text)) {
        setRegion(parsed->region);
        number_->setText(parsed->nationalNumber);
    }
    updateMark();
}

QString PhoneField::internationalNumber() const { return phone::international(region(), nationalNumber()); }

bool PhoneField::isNationalNumberEmpty() const { return nationalNumber().trimmed().isEmpty(); }

// Uses isHidden() because isVisible() would also be false whenever a parent is not on screen.
bool PhoneField::showsInvalidMark() const { return !mark_->isHidden(); }

// A half-typed number counts as invalid: with FR, the mark appears at the first digit of
// "0612345678" and goes once the number is complete.
void PhoneField::updateMark() {
    mark_->setVisible(touched_ && !isNationalNumberEmpty() && !phone::isValidMobile(region(), nationalNumber()));
}

} // namespace tw
