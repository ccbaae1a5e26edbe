// The database password: its stored form, the check at open and the change.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database.h"
#include "temp_path.h"
#include "test_database.h"

namespace quordb {
namespace {

using namespace tundril;
using quor_test::Descriptor;
using quor_test::TempPath;

// A fixed salt makes the result repeatable, so it can be compared with the constants below. Its 16
// bytes take 22 characters in base64 without padding.
const uint8_t kSalt[kPasswordSaltBytes] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                           '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
// PBKDF2-HMAC-SHA-256 of "Secret" with that salt and 1000 iterations, in the stored form.
const char kSecretForm[] =
    "P1$1000$MDEyMzQ1Njc4OWFiY2RlZg$4pPnTVy18QqA5hoJ7YSwn3xPArr4GIHBfikllczq/J4";
const char kEmptyForm[] =
    "P1$1000$MDEyMzQ1Njc4OWFiY2RlZg$1SowFvcyM8WmWKE5mw1mE6SzWhTrQkI1ozLfFjQpvY4";

TEST(PasswordHash, TheStoredFormIsTheDerivationInBase64) {
    char stored[kPasswordSlot];
    ASSERT_EQ(hashPasswordWith("Secret", kSalt, 1000, stored), kOk);
    EXPECT_STREQ(stored, kSecretForm);
    ASSERT_EQ(hashPasswordWith("", kSalt, 1000, stored), kOk);
    EXPECT_STREQ(stored, kEmptyForm);
    EXPECT_TRUE(passwordMatches("Secret", kSecretForm));
    EXPECT_TRUE(passwordMatches("", kEmptyForm));
    // A null password counts as the empty one.
    EXPECT_TRUE(passwordMatches(nullptr, kEmptyForm));
}

TEST(PasswordHash, CaseAndEveryCharacterCount) {
    // The variants differ from "Secret" in one respect each, such as case, a blank at either end,
    // a missing last letter or a changed one. None may match, so the password is neither trimmed
    // nor folded before it is hashed.
    for (const char* other : {"secret", "SECRET", "Secret ", "Secre", "", " Secret", "Secreu"})
        EXPECT_FALSE(passwordMatches(other, kSecretForm)) << other;
    EXPECT_FALSE(passwordMatches("Secret", kEmptyForm));
}

TEST(PasswordHash, AFreshHashHasANewSaltAndTheSetIterations) {
    char a[kPasswordSlot];
    char b[kPasswordSlot];
    // 33 characters is the greatest length a password may have. The tilde is not in the base64
    // alphabet, so finding it in the stored form could only mean that the password itself was
    // stored.
    const std::string longest(33, '~');
    ASSERT_EQ(hashPassword(longest.c_str(), a), kOk);
    ASSERT_EQ(hashPassword(longest.c_str(), b), kOk);
    // The same password gives two different forms because each call takes a new salt. Both still
    // match below, since the check uses the salt and the count found in the form.
    EXPECT_STRNE(a, b);
    // rfind with position 0 looks at the very start only, so this is a test for the prefix.
    EXPECT_EQ(std::string(a).rfind("P1$8000$", 0), 0u);
    EXPECT_LE(std::strlen(a), static_cast<size_t>(kPasswordSlot - 1));
    EXPECT_EQ(std::strstr(a, "~~"), nullptr);
    EXPECT_TRUE(passwordMatches(longest.c_str(), a));
    EXPECT_TRUE(passwordMatches(longest.c_str(), b));
}

TEST(PasswordHash, StoredFormsThatDoNotParseMatchNothing) {
    // Each bad form is made from one that matches the empty password, and is then tried with the
    // empty password. A refusal is therefore due to the form and not to a wrong password.
    const std::string good = kEmptyForm;
    // The offsets follow the good form: 2 is behind "P1", 7 is the "$" after 1000, the salt runs
    // from 8 to 29, and 30 is the "$" after it. The 22 salt characters carry 132 bits for 128, so
    // the last 4 must be zero: "g" is 100000 and passes, "h" is 100001 and does not. In the digest
    // 2 bits are left over, which "5" (111001) breaks and "4" (111000) does not.
    const std::string bad[] = {
        "",
        "P1$",
        "k7#q2w",
        "P2" + good.substr(2),
        "P1$01000" + good.substr(7),                                     // leading zero
        "P1$0" + good.substr(7),                                         // no iterations
        "P1$1000001" + good.substr(7),                                   // beyond the cap
        "P1$99999999" + good.substr(7),                                  // too many digits
        good.substr(0, good.size() - 1),                                 // digest cut short
        good + "A",                                                      // digest too long
        good + "$",                                                      // trailing text
        good.substr(0, 8) + "MDEyMzQ1Njc4OWFiY2RlZ" + good.substr(30),   // salt cut short
        good.substr(0, 8) + "MDEyMzQ1Njc4OWFiY2RlZh" + good.substr(30),  // stray low bits
        good.substr(0, 8) + "MDEyMzQ1Njc4OWFiY2Rl*g" + good.substr(30),  // not base64
        good.substr(0, good.size() - 1) + "5",  // stray low bits in the digest
    };
    for (const std::string& form : bad) EXPECT_FALSE(passwordMatches("", form.c_str())) << form;
}

// The password record's stored field, read back through the catalogue.
std::string storedPassword(const char* path) {
    Descriptor d;
    ContextLock lock(d->context);
    // Binding ties the definitions to the record buffers in the descriptor. Without it the read
    // below would not fill passwordRecord.
    EXPECT_EQ(bindCatalogRecords(d.get(), lock.context()), kOk);
    EXPECT_EQ(openRecordFile(&d->file, path, kOpenReadOnly, lock.context()), kOk);
    // The search takes its key from the record buffer, so the key name is put there before the
    // find.
    copyText(d->passwordRecord.keyName, kPasswordKeyName);
    std::string stored;
    if (findRecordByKey(&d->file, kPasswordIndex, &d->passwordDef, kFindEqual, lock.context()) ==
            kOk &&
        readCurrentRecord(&d->file, &d->passwordDef, lock.context()) == kOk) {
        // Copied out before the file is closed. If no password record is found, the result stays
        // empty.
        stored = d->passwordRecord.password;
    }
    closeRecordFile(&d->file, lock.context());
    return stored;
}

// Uses a descriptor of its own for each call, so the password is checked against the file and not
// against anything an earlier open left in memory.
StatusCode openWith(const char* path, const char* password) {
    Descriptor d;
    return openDatabase(d.get(), path, kOpenModeReadWrite, password);
}

TEST(Password, TheFileHoldsOnlyTheHash) {
    TempPath path("hash");
    quor_test::CatalogueSpec spec = quor_test::oneTableCatalogue();
    spec.password = "Tr0ub4dor&3";
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    const std::string stored = storedPassword(path.c_str());
    EXPECT_EQ(stored.rfind("P1$", 0), 0u);
    EXPECT_TRUE(passwordMatches("Tr0ub4dor&3", stored.c_str()));
    const std::vector<uint8_t> bytes = quor_test::readWholeFile(path.str());
    const std::string all(bytes.begin(), bytes.end());
    // Searching for a part of the password also finds a copy that was cut short. The search for
    // the stored form below shows that the bytes read do include the password record.
    EXPECT_EQ(all.find("Tr0ub4dor"), std::string::npos);
    EXPECT_NE(all.find(stored), std::string::npos);
}

TEST(Password, AChangeNeedsTheOldPasswordExactly) {
    TempPath path("change");
    quor_test::CatalogueSpec spec = quor_test::oneTableCatalogue();
    spec.password = "Old";
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    {
        // The block ends the descriptor's life before the same file is opened again below.
        Descriptor d;
        ASSERT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadWrite, "Old"), kOk);
        for (const char* wrong : {"old", "OLD", "Old ", ""}) {
            // Reset in each pass, so that the code found afterwards was set by this call and not
            // by the one before.
            d->lastError = kOk;
            EXPECT_EQ(setPassword(d.get(), wrong, "New"), kInvalidPassword) << wrong;
            EXPECT_EQ(d->lastError, kInvalidPassword);
        }
        EXPECT_EQ(setPassword(d.get(), "Old", "New"), kOk);
        // The last wrong attempt left kInvalidPassword here, so a successful change must clear it.
        EXPECT_EQ(d->lastError, kOk);
        // The record is still the only one, and the new password now guards a change too.
        EXPECT_EQ(setPassword(d.get(), "Old", "Other"), kInvalidPassword);
    }
    EXPECT_EQ(openWith(path.c_str(), "Old"), kInvalidPassword);
    EXPECT_EQ(openWith(path.c_str(), "new"), kInvalidPassword);
    EXPECT_EQ(openWith(path.c_str(), "New"), kOk);
}

TEST(Password, ARefusedChangeKeepsTheStoredHash) {
    TempPath path("refused");
    quor_test::CatalogueSpec spec = quor_test::oneTableCatalogue();
    spec.password = "Keep";
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    const std::string before = storedPassword(path.c_str());
    {
        Descriptor d;
        ASSERT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadWrite, "Keep"), kOk);
        EXPECT_EQ(setPassword(d.get(), "keep", "Lost"), kInvalidPassword);
    }
    // Comparing the whole form shows that nothing was rewritten. Even hashing the same password
    // again would give another salt and so another text.
    EXPECT_EQ(storedPassword(path.c_str()), before);
    EXPECT_EQ(openWith(path.c_str(), "Keep"), kOk);
}

TEST(Password, TheEmptyPasswordCanBeSetAndChanged) {
    TempPath path("empty");
    quor_test::CatalogueSpec spec = quor_test::oneTableCatalogue();
    spec.password = "Some";
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    {
        Descriptor d;
        ASSERT_EQ(openDatabase(d.get(), path.c_str(), kOpenModeReadWrite, "Some"), kOk);
        EXPECT_EQ(setPassword(d.get(), "Some", ""), kOk);
    }
    EXPECT_EQ(openWith(path.c_str(), "Some"), kInvalidPassword);
    EXPECT_EQ(openWith(path.c_str(), ""), kOk);
    // The empty password is stored as a hash like any other. An empty field would match no
    // password at all, not even the empty one.
    EXPECT_NE(storedPassword(path.c_str()), "");
}

TEST(Password, AFirstRecordIsWrittenWhenNoneExists) {
    TempPath path("first");
    quor_test::CatalogueSpec spec = quor_test::oneTableCatalogue();
    // A null password makes a database without a password record, unlike "", which stores the hash
    // of the empty password. Without the record even the empty password is refused at open.
    spec.password = nullptr;
    ASSERT_EQ(quor_test::writeDatabase(path.c_str(), spec), kOk);
    EXPECT_EQ(openWith(path.c_str(), ""), kInvalidPassword);
    Descriptor d;
    // The normal open would fail for lack of a password record, so the file is opened without that
    // check.
    ASSERT_EQ(quor_test::openFileOnly(d.get(), path.c_str(), kOpenExclusive), kOk);
    // There is no record to compare with, so any old password is accepted and the first record is
    // written.
    EXPECT_EQ(setPassword(d.get(), "anything", "First"), kOk);
    {
        // The file was opened exclusively, so it has to be closed before openWith can open it. The
        // block also gives up the context lock first.
        ContextLock lock(d->context);
        EXPECT_EQ(closeRecordFile(&d->file, lock.context()), kOk);
    }
    EXPECT_EQ(openWith(path.c_str(), "First"), kOk);
}

TEST(Password, ReleaseWipesTheGivenPassword) {
    auto db = std::make_unique<DatabaseDescriptor>();
    ASSERT_EQ(initDescriptor(db.get()), kOk);
    copyText(db->password, "Hush");
    copyText(db->passwordRecord.password, kSecretForm);
    EXPECT_EQ(releaseDescriptor(db.get()), kOk);
    // Each byte is checked, as clearing only the first would make the text look empty and leave
    // the rest in memory. The stored hash in the record buffer is wiped as well.
    for (char c : db->password) ASSERT_EQ(c, '\0');
    for (char c : db->passwordRecord.password) ASSERT_EQ(c, '\0');
    EXPECT_EQ(db->context, nullptr);
}

}  // namespace
}  // namespace quordb
