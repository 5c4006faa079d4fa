/*
 * Table-driven checks of the admin rules: which e-mails count as administrators, which codes are
 * accepted, which view the gate shows and which message key a typed code yields. The configured
 * lists are parsed from comma-separated text, and one constant instance built from untidy input is
 * shared by the tests, so changing it shifts expectations in several tables. The gate test passes
 * that instance to a free function along with session state, while the validator test needs no
 * configuration.
 */
#include "features/admin/AdminAccess.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// The stray spaces and trailing commas are deliberate: they must yield exactly two usable
// addresses and two codes. The rows below expect "3071" to match although the text holds " 3071 ",
// and expect an empty string to match nothing despite the empty pieces after the commas.
const AdminAccess kConfigured(QStringLiteral(" direction@tarnwick.example , Chef@Example.fr,,"),
                              QStringLiteral("480217, 3071 ,"));

TEST(AdminAccessTest, AddressesMatchCharacterForCharacterLetterCaseIncluded) {
    const std::pair<const char*, bool> table[] = {
        {"direction@tarnwick.example", true},
        {"Chef@Example.fr", true},
        {"chef@example.fr", false},           // differs only in letter case
        {"DIRECTION@TARNWICK.EXAMPLE", false},
        {" direction@tarnwick.example", false}, // the signed-in e-mail is never trimmed
        {"direction@tarnwick.exampl", false},
        {"other@example.fr", false},
        {"", false},
    };
    for (const auto& [email, admin] : table) {
        EXPECT_EQ(kConfigured.isAdministrator(QString::fromUtf8(email)), admin) << email;
    }
    EXPECT_FALSE(AdminAccess().isAdministrator(QStringLiteral("direction@tarnwick.example")))
        << "no configured address: nobody is an administrator";
}

TEST(AdminAccessTest, CodesAreComparedExactlyAndAnEmptyListOpensNothing) {
    // Only the configured text is trimmed, so a typed " 3071" fails. The whole list "480217,3071"
    // is not a code either, nor is a prefix or an extension of one.
    const std::pair<const char*, bool> table[] = {
        {"480217", true}, {"3071", true},     {" 3071", false}, {"3071 ", false}, {"30710", false},
        {"307", false},   {"480218", false},  {"", false},      {"480217,3071", false},
    };
    for (const auto& [code, accepted] : table) {
        // The quotes make leading or trailing spaces and an empty code visible in a failure
        // message.
        EXPECT_EQ(kConfigured.acceptsCode(QString::fromUtf8(code)), accepted) << '"' << code << '"';
    }
    const AdminAccess noCodes(QStringLiteral("direction@tarnwick.example"), QString());
    for (const char* code : {"480217", "3071", "", "0000"}) {
        EXPECT_FALSE(noCodes.acceptsCode(QString::fromLatin1(code))) << code;
    }
    EXPECT_FALSE(noCodes.hasCodes());
    EXPECT_TRUE(kConfigured.hasCodes());
}

// The gate: session state, e-mail and lock give the view; an account without
// e-mail is never let through, whatever codes are configured.
TEST(AdminAccessTest, GateChoosesTheViewFromSessionEmailAndLock) {
    const AdminAccess withoutCodes(QStringLiteral("direction@tarnwick.example"), QString());
    struct Case {
        bool loading;
        bool failed;
        const char* email;
        // A pointer lets each row pick its configuration; both instances outlive the table.
        const AdminAccess* access;
        bool unlocked;
        AdminGateView view;
    };
    // Rows pin the precedence: loading and failure win over an unlocked administrator, and a
    // non-administrator is denied even when unlocked. An administrator with no codes configured
    // still gets the code view, so an empty list does not open the gate.
    const Case cases[] = {
        {true, false, "", &kConfigured, false, AdminGateView::Loading},
        {true, false, "direction@tarnwick.example", &kConfigured, true, AdminGateView::Loading},
        {false, true, "direction@tarnwick.example", &kConfigured, true, AdminGateView::Error},
        {false, false, "direction@tarnwick.example", &kConfigured, false, AdminGateView::Code},
        {false, false, "direction@tarnwick.example", &kConfigured, true, AdminGateView::Content},
        {false, false, "direction@tarnwick.example", &withoutCodes, false, AdminGateView::Code},
        {false, false, "Direction@tarnwick.example", &kConfigured, false, AdminGateView::Denied},
        {false, false, "Direction@tarnwick.example", &kConfigured, true, AdminGateView::Denied},
        {false, false, "camille@example.fr", &kConfigured, true, AdminGateView::Denied},
        {false, false, "", &kConfigured, false, AdminGateView::Denied},   // signed out, or no e-mail
        {false, false, "", &kConfigured, true, AdminGateView::Denied},
        {false, false, "", &withoutCodes, false, AdminGateView::Denied},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chooseAdminGateView(c.loading, c.failed, QString::fromUtf8(c.email), *c.access, c.unlocked), c.view)
            << c.email << " loading=" << c.loading << " failed=" << c.failed << " unlocked=" << c.unlocked;
    }
}

TEST(AdminAccessTest, ValidatorAsksForACodeOfAtLeastFourCharacters) {
    // An empty key means the code passes. Three spaces count as too short, not as missing, so the
    // input is measured untrimmed; "307" and "3071" mark the boundary.
    const std::pair<const char*, const char*> table[] = {
        {"", "ui.admin_dashboard_screen.code_obligatoire"},
        {"1", "ui.admin_dashboard_screen.code_trop_court"},
        {"307", "ui.admin_dashboard_screen.code_trop_court"},
        {"   ", "ui.admin_dashboard_screen.code_trop_court"},
        {"3071", ""},
        {"abcd", ""}, // any characters: the field has no filter
        {"48021712345", ""},
    };
    for (const auto& [code, key] : table) {
        EXPECT_EQ(adminCodeValidationKey(QString::fromUtf8(code)), QString::fromLatin1(key)) << '"' << code << '"';
    }
}

} // namespace
} // namespace tw
