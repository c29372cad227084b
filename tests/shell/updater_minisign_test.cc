/*
 * Tests the updater's minisign parsing and verification against signatures made by the minisign
 * program itself. check runs three steps, parse the key, parse the signature, verify the message,
 * and returns the first failure as a Status. lines_of and with_line decode a signature file,
 * replace one line and encode it again, so a test can damage one part at a time. The cases cover
 * the built-in key, both signature forms, wrong content, a foreign key, a forged key id, a changed
 * trusted comment and malformed input.
 */
#include <gtest/gtest.h>

#include "shell/app_context.h"
#include "shell/updater/minisign.h"
#include "support/minisign_keys.h"

namespace kv::shell::updater {
namespace {

using testing::MinisignKeys;

std::span<const uint8_t> bytes(std::string_view text)
{
    // A view over the text's bytes without copying; the text must outlive the span.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

Status check(const std::string& public_key, const std::string& signature, std::string_view message)
{
    auto key = parse_public_key(public_key);
    if (!key) {
        return fail(key.error());
    }
    auto parsed = parse_signature(signature);
    if (!parsed) {
        return fail(parsed.error());
    }
    // The message is checked only here; both parse failures return earlier.
    return verify_signature(*key, *parsed, bytes(message));
}

// The lines of a file given in base64.
std::vector<std::string> lines_of(const std::string& base64_file)
{
    std::string file = testing::unbase64(base64_file);
    std::vector<std::string> lines;
    // Splits on '\n' and keeps a last line that has no newline; a trailing newline adds no empty
    // line, so "a\nb\n" gives {"a", "b"}.
    for (size_t start = 0; start < file.size();) {
        size_t end = file.find('\n', start);
        lines.push_back(file.substr(start, end - start));
        // npos means no newline was left, so the loop ends after this piece.
        start = end == std::string::npos ? file.size() : end + 1;
    }
    return lines;
}

// The signature file with one line replaced.
std::string with_line(const std::string& signature, size_t index, std::string_view line)
{
    std::vector<std::string> lines = lines_of(signature);
    // at throws when the index is past the file's last line.
    lines.at(index) = line;
    std::string joined;
    for (const std::string& each : lines) {
        // Each line, the last included, is rejoined with a newline.
        joined += each + "\n";
    }
    return testing::base64(joined);
}

TEST(UpdaterMinisign, TheConfiguredKeyIsAMinisignKey)
{
    // The key built into the app configuration must parse, and its key id is compared as text.
    auto key = parse_public_key(built_in_configuration().updater.pubkey);
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key_id_text(key->key_id), "410FABFED4977E08");
}

TEST(UpdaterMinisign, AcceptsBothFormsFromTheMinisignProgram)
{
    MinisignKeys keys;
    // A newline and control bytes in the message make both forms sign binary content.
    const std::string message = "the new program\n\x01\x02";
    EXPECT_TRUE(check(keys.public_key(), keys.sign(message, MinisignKeys::Form::prehashed), message));
    EXPECT_TRUE(check(keys.public_key(), keys.sign(message, MinisignKeys::Form::plain), message));
    // The default form is prehashed, and the trusted comment given to sign comes back from
    // parse_signature.
    auto prehashed = parse_signature(keys.sign(message));
    ASSERT_TRUE(prehashed);
    EXPECT_TRUE(prehashed->prehashed);
    EXPECT_EQ(prehashed->trusted_comment, "timestamp:1 file:kestravine.gz");
    // An empty message still signs and verifies.
    EXPECT_TRUE(check(keys.public_key(), keys.sign(""), ""));
}

TEST(UpdaterMinisign, RefusesWhatTheKeyDidNotSign)
{
    MinisignKeys keys;
    MinisignKeys other;
    const std::string message = "the new program";
    for (auto form : {MinisignKeys::Form::prehashed, MinisignKeys::Form::plain}) {
        std::string good = keys.sign(message, form);
        // A message one byte longer, or an empty one, fails against a good signature.
        EXPECT_EQ(check(keys.public_key(), good, "the new program!").error(),
            "the update package does not match its signature");
        EXPECT_EQ(check(keys.public_key(), good, "").error(),
            "the update package does not match its signature");

        // A signature from another key fails with a message naming the signer's key id and the
        // trusted one.
        auto theirs = check(keys.public_key(), other.sign(message, form), message);
        ASSERT_FALSE(theirs);
        EXPECT_TRUE(theirs.error().starts_with("the update was signed with key ")) << theirs.error();
        EXPECT_TRUE(theirs.error().ends_with(", not with the trusted key " + key_id_text(parse_public_key(keys.public_key())->key_id)));

        // Another key's signature under this key's id still fails the signature itself.
        std::string theirs_signed = other.sign(message, form);
        // The decoded signature line begins with a 2-byte algorithm tag and then the 8-byte key
        // id, as does the public-key file's second line; copying bytes 2 to 9 makes the foreign
        // signature claim this key's id.
        std::string forged = testing::unbase64(lines_of(theirs_signed).at(1));
        forged.replace(2, 8, testing::unbase64(lines_of(keys.public_key()).at(1)).substr(2, 8));
        EXPECT_EQ(check(keys.public_key(), with_line(theirs_signed, 1, testing::base64(forged)), message)
                      .error(),
            "the update package does not match its signature");

        EXPECT_EQ(check(keys.public_key(), with_line(good, 2, "trusted comment: timestamp:2"), message).error(),
            "the update signature's trusted comment does not match its signature");
    }
}

TEST(UpdaterMinisign, MalformedSignaturesAndKeysFail)
{
    MinisignKeys keys;
    std::string good = keys.sign("x");
    std::string file = testing::unbase64(good);
    struct Case {
        std::string signature;
        std::string_view failure;
    };
    // Each case breaks one part: empty text, non-base64 text, cut base64, half a file, the first
    // line dropped, wrong comment prefixes, a signature line of the wrong kind, a non-base64
    // signature line and a short global signature.
    const Case cases[] = {
        {"", "the update signature is not a minisign signature file"},
        {"not base64!", "the update signature is not valid base64"},
        {good.substr(0, good.size() - 3), "the update signature is not valid base64"},
        {testing::base64(file.substr(0, file.size() / 2)), "the update signature is not a minisign signature file"},
        {testing::base64(file.substr(file.find('\n') + 1)), "the update signature is not a minisign signature file"},
        {with_line(good, 0, "comment: x"), "the update signature is not a minisign signature file"},
        {with_line(good, 2, "untrusted comment: x"), "the update signature is not a minisign signature file"},
        {with_line(good, 1, "RWQ="), "the update signature is not an Ed25519 minisign signature"},
        {with_line(good, 1, "%%%"), "the update signature's signature line is not valid base64"},
        {with_line(good, 3, "AAAA"), "the update signature's global signature has the wrong length"},
    };
    for (const Case& c : cases) {
        auto parsed = parse_signature(c.signature);
        // On failure the decoded signature is printed to show which case broke.
        ASSERT_FALSE(parsed) << c.failure << "\n"
                             << testing::unbase64(c.signature);
        EXPECT_EQ(parsed.error(), c.failure);
    }

    std::string key_file = testing::unbase64(keys.public_key());
    EXPECT_EQ(parse_public_key("").error(), "the update public key is not a minisign public-key file");
    EXPECT_EQ(parse_public_key("@@").error(), "the update public key is not valid base64");
    // Without its untrusted-comment line the key file is no longer recognised.
    EXPECT_EQ(parse_public_key(testing::base64(key_file.substr(key_file.find('\n') + 1))).error(),
        "the update public key is not a minisign public-key file");
    EXPECT_EQ(parse_public_key(testing::base64("untrusted comment: k\nRWQ=\n")).error(),
        "the update public key is not an Ed25519 minisign key");
}

}
}
