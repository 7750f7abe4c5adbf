// SPDX-License-Identifier: GPL-3.0-or-later
#include "dataprotection.h"
#include "filereplace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These sizes fix the layout of stored values and of the key file; changing one makes existing
// values unreadable.
constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
const char Prefix[] = "protected:v1:";
// Authenticated with each value but not stored in it, so a changed text here makes all earlier
// values fail to open.
const char Context[] = "corvane-secret";

void fail(QString *errmsg, const QString &text)
{
    if (errmsg)
        *errmsg = text;
}

// Reads the key when the file is ours and closed to others.
bool readKey(const QString &path, QByteArray *key)
{
    const QByteArray native = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link in the last path component. The checks below use the open
    // descriptor, so the file that is checked is the file that is read.
    const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // Must be a regular file of the effective user with no group or other permission bits: 0600
    // passes, 0640 does not.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
              (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
    unsigned char bytes[KeySize];
    // A file shorter than 32 bytes fails here, and key is then left unchanged.
    ok = ok && ::read(fd, bytes, KeySize) == KeySize;
    ::close(fd);
    if (ok)
        *key = QByteArray(reinterpret_cast<const char *>(bytes), KeySize);
    return ok;
}

bool makeKey(const QString &path, QByteArray *key, QString *errmsg)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        fail(errmsg, QStringLiteral("Cannot create the folder of %1").arg(path));
        return false;
    }
    unsigned char bytes[KeySize];
    if (RAND_bytes(bytes, KeySize) != 1) {
        fail(errmsg, QStringLiteral("No random bytes for a key"));
        return false;
    }
    // Complete on disk before it appears, and never over a key made meanwhile.
    const FileWriteResult written =
        replaceFile(path, QByteArray(reinterpret_cast<const char *>(bytes), KeySize), ReplaceMode::CreateOnly, 0600);
    if (!written.ok()) {
        // Someone made it meanwhile: use theirs if it is ours.
        if (written.error == EEXIST && readKey(path, key))
            return true;
        fail(errmsg, QStringLiteral("Cannot write %1: %2").arg(path, written.errorText()));
        return false;
    }
    *key = QByteArray(reinterpret_cast<const char *>(bytes), KeySize);
    return true;
}

// Runs one GCM pass in either direction. The tag is an output when encrypting and an input when
// decrypting. Each step depends on ok, so the first failure skips the rest and still reaches the
// free at the end. After a false result, out may hold data that was not verified and must not be
// used.
bool cipher(bool encrypt, const QByteArray &key, const QByteArray &nonce, const QByteArray &in, QByteArray *out,
            QByteArray *tag)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return false;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *n = reinterpret_cast<const unsigned char *>(nonce.constData());
    // The cipher is chosen first, then the nonce length, and only then are key and nonce given,
    // because the length has to be known when the nonce is loaded.
    bool ok = EVP_CipherInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1 &&
              EVP_CipherInit_ex(ctx, nullptr, nullptr, k, n, encrypt ? 1 : 0) == 1;
    int len = 0;
    // A null output buffer marks the input as additional authenticated data. The terminating zero
    // of Context is left out.
    ok = ok && EVP_CipherUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(Context),
                                int(sizeof(Context) - 1)) == 1;
    // GCM output is as long as its input, so no room for padding is needed.
    out->resize(in.size());
    ok = ok && EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char *>(out->data()), &len,
                                reinterpret_cast<const unsigned char *>(in.constData()), in.size()) == 1;
    // The expected tag must be in place before the final call, which compares it and fails on a
    // mismatch.
    if (ok && !encrypt)
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, TagSize, tag->data()) == 1;
    int finalLen = 0;
    ok = ok && EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char *>(out->data()) + len, &finalLen) == 1;
    if (ok && encrypt) {
        tag->resize(TagSize);
        ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, TagSize, tag->data()) == 1;
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace

QString protectedTextPrefix()
{
    return QString::fromLatin1(Prefix);
}

QString protectionKeyPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/corvane-proxy-chain/secret.key");
}

bool isProtectedText(const QString &value)
{
    return value.startsWith(protectedTextPrefix());
}

QString protectText(const QString &text, QString *errmsg)
{
    const QString path = protectionKeyPath();
    QByteArray key;
    if (!readKey(path, &key)) {
        // A key file that exists but was refused is reported, not replaced: a new key would make
        // all values sealed with the old one unreadable.
        if (QFile::exists(path)) {
            fail(errmsg, QStringLiteral("%1 is not a private key file of this user").arg(path));
            return QString();
        }
        if (!makeKey(path, &key, errmsg))
            return QString();
    }
    // GCM must not use a nonce twice with the same key, so each call draws a new one. Sealing the
    // same text twice therefore gives different results.
    QByteArray nonce(NonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), NonceSize) != 1) {
        fail(errmsg, QStringLiteral("No random bytes for a nonce"));
        return QString();
    }
    QByteArray sealed, tag;
    if (!cipher(true, key, nonce, text.toUtf8(), &sealed, &tag)) {
        fail(errmsg, QStringLiteral("Encryption failed"));
        return QString();
    }
    // Three bytes of text make 12 + 3 + 16 = 31 bytes, or 44 base64 characters after the prefix.
    return protectedTextPrefix() + QString::fromLatin1((nonce + sealed + tag).toBase64());
}

bool unprotectText(const QString &value, QString *text, QString *errmsg)
{
    if (!isProtectedText(value)) {
        fail(errmsg, QStringLiteral("Not a protected value"));
        return false;
    }
    const QByteArray blob = QByteArray::fromBase64(value.mid(protectedTextPrefix().size()).toLatin1());
    // Exactly 28 bytes is allowed: that is the sealed form of an empty text.
    if (blob.size() < NonceSize + TagSize) {
        fail(errmsg, QStringLiteral("Protected value is too short"));
        return false;
    }
    QByteArray key;
    if (!readKey(protectionKeyPath(), &key)) {
        fail(errmsg, QStringLiteral("No private key for protected values"));
        return false;
    }
    QByteArray tag = blob.right(TagSize);
    QByteArray plain;
    // The ciphertext is what lies between nonce and tag: of 31 bytes, the three from offset 12.
    // The caller's text is assigned only after the tag has matched.
    if (!cipher(false, key, blob.left(NonceSize), blob.mid(NonceSize, blob.size() - NonceSize - TagSize), &plain,
                &tag)) {
        fail(errmsg, QStringLiteral("Protected value does not open with this user's key"));
        return false;
    }
    *text = QString::fromUtf8(plain);
    return true;
}
