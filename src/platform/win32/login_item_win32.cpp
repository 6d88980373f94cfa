// Launch at login on Windows: the value "Quorvane" (REG_SZ) under the current user's Run key.
#include "platform/login_item.h"
#include "platform/win32/win32_text.h"

#include <windows.h>

namespace platform {

namespace {

using namespace win32;

constexpr const wchar_t *kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t *kValueName = L"Quorvane";

// Holds the Run key open for one store operation. Registry functions return their error code
// directly, hence throwError rather than throwLastError. When the constructor throws, the
// destructor does not run, so RegCloseKey is not called on a null key.
class RunKey {
public:
    RunKey()
    {
        // Opens the key, or creates it when the user has none yet.
        const LONG error
            = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &_key, nullptr);
        if (error != ERROR_SUCCESS)
            throwError("RegCreateKeyEx", static_cast<unsigned long>(error));
    }
    ~RunKey() { RegCloseKey(_key); }
    RunKey(const RunKey &) = delete;
    RunKey &operator=(const RunKey &) = delete;
    HKEY get() const { return _key; }

private:
    HKEY _key = nullptr;
};

class RunKeyStore : public LoginItemStore {
public:
    // The quotes keep a path with spaces one word: C:\My Apps\q.exe and --tray give "C:\My
    // Apps\q.exe" --tray. The argument is added as it is, without quotes.
    std::string commandFor(const std::string &programPath, const std::string &argument) override
    {
        return "\"" + programPath + "\" " + argument;
    }

    void write(const std::string &command) override
    {
        RunKey key;
        const std::wstring data = widen(command);
        // The size of REG_SZ data is in bytes and includes the terminating null: 10 characters
        // take 22 bytes. An existing value is replaced.
        const LONG error = RegSetValueExW(key.get(), kValueName, 0, REG_SZ,
            reinterpret_cast<const BYTE *>(data.c_str()), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        if (error != ERROR_SUCCESS)
            throwError("RegSetValueEx", static_cast<unsigned long>(error));
    }

    // Only a value that is not there is ignored; a value that could not be removed is an error.
    void remove() override
    {
        RunKey key;
        const LONG error = RegDeleteValueW(key.get(), kValueName);
        if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
            throwError("RegDeleteValue", static_cast<unsigned long>(error));
    }

    // No value gives nullopt, while a stored empty text gives an empty string.
    std::optional<std::string> read() override
    {
        RunKey key;
        DWORD type = 0;
        DWORD size = 0;
        LONG error = RegQueryValueExW(key.get(), kValueName, nullptr, &type, nullptr, &size);
        if (error == ERROR_FILE_NOT_FOUND)
            return std::nullopt;
        if (error != ERROR_SUCCESS)
            throwError("RegQueryValueEx", static_cast<unsigned long>(error));
        // The size is in bytes, and the extra character leaves room for an odd count. For 22 bytes
        // the buffer has 12 characters, is cut to 11, and the loop below drops the null to leave
        // 10. Text stored without a null comes out whole too.
        std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
        error = RegQueryValueExW(key.get(), kValueName, nullptr, &type, reinterpret_cast<BYTE *>(data.data()), &size);
        if (error != ERROR_SUCCESS)
            throwError("RegQueryValueEx", static_cast<unsigned long>(error));
        data.resize(size / sizeof(wchar_t));
        while (!data.empty() && data.back() == L'\0')
            data.pop_back();
        return narrow(data);
    }
};

} // namespace

std::unique_ptr<LoginItemStore> createLoginItemStore()
{
    return std::make_unique<RunKeyStore>();
}

} // namespace platform
