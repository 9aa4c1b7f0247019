#include "app/SecretStore.h"

#include "app/AtomicFileWriter.h"
#include "app/JsonWriter.h"
#include "app/Logger.h"
#include "app/OutsideText.h"
#include "app/RealtimeThread.h"
#include "app/UserFolders.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#if KAVRO_HAVE_LIBSECRET
 #include <libsecret/secret.h>
#endif

namespace kavrodaw
{
namespace
{
    std::recursive_mutex& secretLock()
    {
        static std::recursive_mutex lock;
        return lock;
    }

    bool isFileBackendForced()
    {
        const char* value = std::getenv ("KAVRO_SECRET_STORE");
        return value != nullptr && juce::String (value).trim().equalsIgnoreCase ("file");
    }

    //==============================================================================
    // The file backend: one JSON object of name -> value, readable by the user alone.

    // Far larger than any secrets file; a larger one is not read.
    constexpr juce::int64 maxSecretsBytes = 1024 * 1024;

    /** The stored object. A file that cannot be read sets damaged (with the reason),
        so that the next write keeps it aside first instead of replacing what it holds.
    */
    juce::var readSecretsFile (juce::String* damagedReason = nullptr)
    {
        const auto file = SecretStore::getSecretsFile();
        if (! file.exists() && ! file.isSymbolicLink())
            return juce::var (new juce::DynamicObject());

        // A file left with wider permissions (copied, restored from a backup) is narrowed again.
        struct stat info {};
        const auto path = file.getFullPathName();
        if (::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode) && (info.st_mode & 0077) != 0)
            ::chmod (path.toRawUTF8(), S_IRUSR | S_IWUSR);

        juce::var parsed;
        const auto result = OutsideText::readJsonFile (file, OutsideText::JsonType::object, parsed, maxSecretsBytes);
        if (result.wasOk())
            return parsed;

        Logger::warning ("SecretStore: secrets.json not read (" + result.getErrorMessage() + "); stored keys are unavailable");
        if (damagedReason != nullptr)
            *damagedReason = result.getErrorMessage();
        return juce::var (new juce::DynamicObject());
    }

    /** Writes the object through a temporary file created 0600 and renamed over the target. */
    bool writeSecretsFile (const juce::var& secrets)
    {
        const auto file = SecretStore::getSecretsFile();
        const auto folder = file.getParentDirectory();
        if (! folder.createDirectory().wasOk())
            return false;

        AtomicFileWriter::Options options;
        options.newFileMode = S_IRUSR | S_IWUSR;
        options.forceMode = true;
        const auto result = AtomicFileWriter::writeText (file, JsonWriter::toString (secrets, true), options);
        if (result.failed())
            Logger::warning ("SecretStore: could not save secrets.json, the previous file is unchanged: "
                             + result.getErrorMessage());
        return result.wasOk();
    }

    juce::String fileGet (const juce::String& name)
    {
        const auto secrets = readSecretsFile();
        const auto value = secrets.getDynamicObject()->getProperty (name);
        return value.isVoid() ? juce::String() : value.toString();
    }

    bool fileSet (const juce::String& name, const juce::String& value)
    {
        juce::String damaged;
        auto secrets = readSecretsFile (&damaged);
        auto* obj = secrets.getDynamicObject();
        if (value.isEmpty())
        {
            if (! obj->hasProperty (name))
                return true;
            obj->removeProperty (name);
        }
        else
        {
            obj->setProperty (name, value);
        }

        // The keys a damaged file may still hold are kept, never overwritten.
        if (damaged.isNotEmpty()
            && AtomicFileWriter::keepAside (SecretStore::getSecretsFile(), "SecretStore: secrets.json could not be read ("
                                                                              + damaged + ")") == juce::File())
            return false;

        return writeSecretsFile (secrets);
    }

    //==============================================================================
    // The keyring backend.

   #if KAVRO_HAVE_LIBSECRET
    const SecretSchema* kavroSchema()
    {
        static const SecretSchema schema = {
            "org.kavro.Kavro.Secret", SECRET_SCHEMA_NONE,
            {
                { "name", SECRET_SCHEMA_ATTRIBUTE_STRING },
                { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
            },
            0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
        };
        return &schema;
    }

    /** Asks the session bus, with a short time-out, whether a Secret Service runs or can be started.
        Never starts one and never waits long: without a bus the answer is no at once.
    */
    bool probeSecretService()
    {
        const char* address = std::getenv ("DBUS_SESSION_BUS_ADDRESS");
        if (address == nullptr || *address == 0)
            return false;

        GError* error = nullptr;
        auto* connection = g_dbus_connection_new_for_address_sync (
            address,
            (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                    | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (connection == nullptr)
        {
            g_clear_error (&error);
            return false;
        }

        auto ask = [connection] (const char* method, const GVariantType* replyType, GVariant* args) -> GVariant*
        {
            GError* callError = nullptr;
            auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                       "org.freedesktop.DBus", method, args, replyType,
                                                       G_DBUS_CALL_FLAGS_NO_AUTO_START, 500, nullptr, &callError);
            g_clear_error (&callError);
            return reply;
        };

        bool available = false;
        if (auto* reply = ask ("NameHasOwner", G_VARIANT_TYPE ("(b)"), g_variant_new ("(s)", "org.freedesktop.secrets")))
        {
            gboolean owned = FALSE;
            g_variant_get (reply, "(b)", &owned);
            available = owned != FALSE;
            g_variant_unref (reply);
        }

        if (! available)
        {
            if (auto* reply = ask ("ListActivatableNames", G_VARIANT_TYPE ("(as)"), nullptr))
            {
                GVariantIter* iter = nullptr;
                const gchar* name = nullptr;
                g_variant_get (reply, "(as)", &iter);
                while (g_variant_iter_next (iter, "&s", &name))
                    if (g_strcmp0 (name, "org.freedesktop.secrets") == 0)
                        available = true;
                g_variant_iter_free (iter);
                g_variant_unref (reply);
            }
        }

        g_dbus_connection_close_sync (connection, nullptr, nullptr);
        g_object_unref (connection);
        return available;
    }

    bool keyringAvailable()
    {
        static const bool available = []
        {
            const bool found = probeSecretService();
            Logger::info (found ? "SecretStore: keeping secrets in the desktop keyring"
                                : "SecretStore: no desktop keyring; keeping secrets in a private file");
            return found;
        }();
        return available;
    }

    bool keyringGet (const juce::String& name, juce::String& value)
    {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync (kavroSchema(), nullptr, &error, "name", name.toRawUTF8(), nullptr);
        if (error != nullptr)
        {
            g_clear_error (&error);
            return false;
        }
        value = secret != nullptr ? juce::String::fromUTF8 (secret) : juce::String();
        if (secret != nullptr)
            secret_password_free (secret);
        return true;
    }

    bool keyringSet (const juce::String& name, const juce::String& value)
    {
        GError* error = nullptr;
        const auto label = "Kavro: " + name;
        const bool ok = secret_password_store_sync (kavroSchema(), SECRET_COLLECTION_DEFAULT, label.toRawUTF8(),
                                                    value.toRawUTF8(), nullptr, &error,
                                                    "name", name.toRawUTF8(), nullptr);
        if (error != nullptr)
        {
            Logger::warning ("SecretStore: the keyring refused " + name + "; keeping it in the private file");
            g_clear_error (&error);
            return false;
        }
        return ok;
    }

    void keyringClear (const juce::String& name)
    {
        GError* error = nullptr;
        (void) secret_password_clear_sync (kavroSchema(), nullptr, &error, "name", name.toRawUTF8(), nullptr);
        g_clear_error (&error); // nothing stored, or no keyring: either way the secret is not there
    }
   #else
    bool keyringAvailable() { return false; }
    bool keyringGet (const juce::String&, juce::String&) { return false; }
    bool keyringSet (const juce::String&, const juce::String&) { return false; }
    void keyringClear (const juce::String&) {}
   #endif

    bool useKeyring() { return ! isFileBackendForced() && keyringAvailable(); }
} // namespace

juce::File SecretStore::getSecretsFile()
{
    return kavroConfigFolder()
        .getChildFile ("secrets.json");
}

bool SecretStore::isSecretServiceReachable()
{
   #if KAVRO_HAVE_LIBSECRET
    return probeSecretService();
   #else
    return false;
   #endif
}

SecretStore::Backend SecretStore::getBackend()
{
    return useKeyring() ? Backend::keyring : Backend::file;
}

juce::String SecretStore::get (const juce::String& name)
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (secretLock());

    if (useKeyring())
    {
        juce::String value;
        if (keyringGet (name, value) && value.isNotEmpty())
            return value;
    }
    // The file also holds what the keyring refused to keep.
    return fileGet (name);
}

bool SecretStore::set (const juce::String& name, const juce::String& value)
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (secretLock());

    if (value.isEmpty())
    {
        remove (name);
        return true;
    }

    if (useKeyring() && keyringSet (name, value))
    {
        (void) fileSet (name, {}); // an older copy in the file must not outlive the new one
        return true;
    }

    if (fileSet (name, value))
        return true;

    Logger::error ("SecretStore: could not store " + name);
    return false;
}

void SecretStore::remove (const juce::String& name)
{
    jassert (! ScopedRealtimeThread::isCurrentThreadRealtime());
    std::lock_guard<std::recursive_mutex> lock (secretLock());

    if (useKeyring())
        keyringClear (name);
    if (! fileSet (name, {}))
        Logger::error ("SecretStore: could not remove " + name + " from the private file");
}

bool SecretStore::contains (const juce::String& name)
{
    return get (name).isNotEmpty();
}

juce::String SecretStore::mask (const juce::String& secret)
{
    if (secret.isEmpty())
        return {};
    if (secret.length() <= 8)
        return "****";
    return "****" + secret.getLastCharacters (4);
}
} // namespace kavrodaw
