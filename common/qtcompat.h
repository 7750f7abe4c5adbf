// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The few places where Qt 5 and Qt 6 differ, so that the rest of the code is
// the same for both.

#include <QByteArray>
#include <QLibraryInfo>
#include <QMetaType>
#include <QString>
#include <QTextCodec>
#include <QTextStream>
#include <QtGlobal>

#include <cstring>

namespace qtcompat {

// The local 8-bit encoding is the locale's codec, as on Qt 5: Qt 6's own
// QString::toLocal8Bit is UTF-8 on every Unix and ignores
// QTextCodec::setCodecForLocale, which a Latin-1 desktop (and the tests) use.
inline QTextCodec *localCodec()
{
    return QTextCodec::codecForLocale();
}

inline QByteArray toLocal8Bit(const QString &text)
{
    return localCodec()->fromUnicode(text);
}

inline QString fromLocal8Bit(const char *bytes, int size)
{
    return localCodec()->toUnicode(bytes, size);
}

inline QString fromLocal8Bit(const char *bytes)
{
    return fromLocal8Bit(bytes, bytes ? int(std::strlen(bytes)) : 0);
}

inline QString fromLocal8Bit(const QByteArray &bytes)
{
    return fromLocal8Bit(bytes.constData(), int(bytes.size()));
}

// With a Latin-1 code page a character and its byte are the same thing.
inline bool localIsLatin1()
{
    const QTextCodec *codec = localCodec();
    return codec && codec->mibEnum() == 4;
}

// Whether a type of this name is known to the meta-type system.
inline bool isRegisteredType(const char *name)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QMetaType::fromName(name).isValid();
#else
    return QMetaType::type(name) != QMetaType::UnknownType;
#endif
}

// Text files are UTF-8 whatever the locale (Qt 6 streams always are).
inline void setUtf8(QTextStream &stream)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    stream.setEncoding(QStringConverter::Utf8);
#else
    stream.setCodec("UTF-8");
#endif
}

// The folder of Qt's own translations (qtbase_<lang>.qm).
inline QString qtTranslationsPath()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#else
    return QLibraryInfo::location(QLibraryInfo::TranslationsPath);
#endif
}

} // namespace qtcompat
