#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tw {

// Phone numbers through libphonenumber: the countries, their calling codes,
// parsing and the mobile check all come from the library's metadata.
namespace phone {

// A region's calling code ("FR" -> 33); 0 for an unknown region.
int callingCode(const QString& region);
// The national significant number of what was typed for `region`: the
// library's reading when it can parse it (trunk prefix and separators gone),
// else the typed digits alone.
QString nationalSignificantNumber(const QString& region, const QString& typed);
// "+", the calling code and the national significant number, nothing between.
QString international(const QString& region, const QString& typed);
// Whether the typed number is a valid mobile number of the region.
bool isValidMobile(const QString& region, const QString& typed);

struct Parsed {
    QString region;
    QString nationalNumber;
};
// Reads "+<code><number>"; nothing when the library cannot.
std::optional<Parsed> parseInternational(const QString& text);

} // namespace phone

// An international phone input: a country selector (code and calling code)
// in front of the national number. Once the user has changed the number, a
// non-empty number that is not a valid mobile number of its country is marked
// "Invalid mobile phone number"; the mark never blocks anything.
class PhoneField : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kInvalidMobile = "Invalid mobile phone number";

    PhoneField(const QString& label, QWidget* parent = nullptr);

    QString region() const;
    void setRegion(const QString& region);
    // The national number as typed.
    QString nationalNumber() const;
    // Fills the field from "+<code><number>" (country found from the code).
    void setInternationalNumber(const QString& text);
    // "+", the calling code and the national significant number.
    QString internationalNumber() const;
    bool isNationalNumberEmpty() const;
    bool showsInvalidMark() const;

    QComboBox* countrySelector() const { return country_; }
    QLineEdit* numberInput() const { return number_; }

Q_SIGNALS:
    void changed();

private:
    void updateMark();

    QComboBox* country_ = nullptr;
    QLineEdit* number_ = nullptr;
    QLabel* mark_ = nullptr;
    bool touched_ = false;
};

} // namespace tw
