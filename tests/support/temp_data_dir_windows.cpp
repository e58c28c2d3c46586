/*
 * Swaps the process's HKEY_CURRENT_USER for a newly made subkey of the real one, and writes the
 * AppData value under that subkey's shell folders so that it names the temporary folder. The
 * destructor undoes the swap before it deletes the subkey.
 */
#include <random>
#include <stdexcept>
#include <string>

#include <windows.h>

#include "support/temp_dir.hpp"

namespace sorvantel::testing {
namespace {

// The keys are not volatile: Wine's shell reads no shell folder from a
// volatile key. The test's Wine prefix is its own, so a key that a crashed
// test leaves behind harms nothing.

constexpr const wchar_t* SHELL_FOLDERS = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr const wchar_t* ROAMING_VALUE = L"AppData";

// Opens the key if it already exists; the caller must close the handle it gets back.
HKEY create_key(HKEY parent, const std::wstring& name) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        throw std::runtime_error("cannot create a registry key for the test's data folder");
    return key;
}

}  // namespace

// A name that is already taken is opened, not refused.
TempDataDir::TempDataDir() : key_name_(L"Software\\sorvantel-test-" + std::to_wstring(std::random_device{}())) {
    key_ = create_key(HKEY_CURRENT_USER, key_name_);
    if (RegOverridePredefKey(HKEY_CURRENT_USER, static_cast<HKEY>(key_)) != ERROR_SUCCESS)
        throw std::runtime_error("cannot stand in for HKEY_CURRENT_USER");
    // After the swap, create_key(HKEY_CURRENT_USER, ...) creates its key inside the test's own
    // key.
    set_roaming_folder(root());
}

TempDataDir::~TempDataDir() {
    // The swap is undone first, so that RegDeleteKeyW resolves HKEY_CURRENT_USER to the real key,
    // where key_name_ was created.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeW(static_cast<HKEY>(key_), nullptr);
    RegCloseKey(static_cast<HKEY>(key_));
    RegDeleteKeyW(HKEY_CURRENT_USER, key_name_.c_str());
}

void TempDataDir::set_roaming_folder(const std::filesystem::path& folder) {
    const HKEY folders = create_key(HKEY_CURRENT_USER, SHELL_FOLDERS);
    const std::wstring& value = folder.native();
    // The size counts the ending null: a folder path of 10 characters gives 22 bytes.
    const LONG set = RegSetValueExW(folders, ROAMING_VALUE, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(folders);
    if (set != ERROR_SUCCESS) throw std::runtime_error("cannot set the test's roaming folder");
}

}  // namespace sorvantel::testing
