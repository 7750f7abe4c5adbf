// SPDX-License-Identifier: GPL-3.0-or-later
// libsecret first: its GLib headers use names that Qt defines as macros.
#include <libsecret/secret.h>

#include "secretstore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

namespace {

const SecretSchema *schema()
{
    static const SecretSchema value = {
        "org.corvane.ProxyChain.Secret",
        SECRET_SCHEMA_NONE,
        {{"id", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &value;
}

// Moves a GLib error into errmsg.
bool failed(GError *error, QString *errmsg)
{
    if (!error)
        return false;
    if (errmsg)
        *errmsg = QString::fromUtf8(error->message);
    g_error_free(error);
    return true;
}

// A session bus is there without being started: GLib would otherwise launch
// one of its own (dbus-launch) when no address is known.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

} // namespace

bool SecretStore::isAvailable()
{
    if (!sessionBusKnown())
        return false;
    GError *error = nullptr;
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (failed(error, nullptr) || !bus)
        return false;
    // Asked of the bus itself, so that no service is activated by the asking.
    GVariant *reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", g_variant_new("(s)", "org.freedesktop.secrets"),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    g_object_unref(bus);
    if (failed(error, nullptr) || !reply)
        return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool SecretStore::store(const QString &id, const QString &label, const QString &secret, QString *errmsg)
{
    GError *error = nullptr;
    const QByteArray idText = id.toUtf8();
    const QByteArray labelText = label.toUtf8();
    const QByteArray secretText = secret.toUtf8();
    const gboolean ok =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, labelText.constData(), secretText.constData(),
                                   nullptr, &error, "id", idText.constData(), nullptr);
    if (failed(error, errmsg))
        return false;
    if (!ok && errmsg)
        *errmsg = QStringLiteral("The Secret Service did not store the secret");
    return ok;
}

bool SecretStore::lookup(const QString &id, QString *secret, QString *errmsg)
{
    if (!sessionBusKnown()) {
        if (errmsg)
            *errmsg = QStringLiteral("No session bus");
        return false;
    }
    GError *error = nullptr;
    const QByteArray idText = id.toUtf8();
    gchar *found = secret_password_lookup_sync(schema(), nullptr, &error, "id", idText.constData(), nullptr);
    if (failed(error, errmsg))
        return false;
    if (!found) {
        if (errmsg)
            *errmsg = QStringLiteral("The Secret Service holds no such secret");
        return false;
    }
    *secret = QString::fromUtf8(found);
    secret_password_free(found);
    return true;
}

bool SecretStore::remove(const QString &id, QString *errmsg)
{
    if (!sessionBusKnown())
        return false;
    GError *error = nullptr;
    const QByteArray idText = id.toUtf8();
    secret_password_clear_sync(schema(), nullptr, &error, "id", idText.constData(), nullptr);
    return !failed(error, errmsg);
}
