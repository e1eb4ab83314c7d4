// password_store.h: the screen-saver password's hash, made and checked with libxcrypt
// (yescrypt), and kept in the registry file.
//
// The hash is the string value "ScreenSave_Data" under
// HKEY_CURRENT_USER\Control Panel\Desktop; the switch that puts the password in force is
// "ScreenSaveUsePassword" (a dword, 1 on) beside it. Only a hash is ever stored: the typed
// text lives in a Secret (secret.h) for as long as the check takes.
//
// Checking fails closed: only an exact match with a well-formed yescrypt hash accepts; a
// damaged or foreign hash, a value of another type, or crypt_r failing refuses.
#pragma once

#include "platform/names.h"
#include "platform/secret.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::password {

inline const std::string DesktopKey = std::string("HKEY_CURRENT_USER\\") + names::kDesktopKey;
constexpr const char* HashValueName = names::kPasswordHashValue;
constexpr const char* SwitchValueName = names::kUsePasswordValue;

enum class StoredState : unsigned char {
    None, // no hash stored: no password is set
    Hash, // a value is there (`hash` is its text; empty when it is not a plain string or
          // its line is damaged)
    Unreadable, // the registry file exists but could not be read
};
struct Stored {
    StoredState state = StoredState::None;
    std::string hash {};
};
Stored ReadStored();
// True when the registry file exists but cannot be read (a FIFO or a folder in its place,
// no read permission, over the size limit, a link loop): the password switch then counts as
// on, so the saver asks and, finding no hash it can read, refuses.
bool StoreUnreadable();
// True when the switch cannot be trusted to say "off": the file cannot be read
// (StoreUnreadable), or a hash is there and a line of the switch, or the header of its
// section, does not parse, or the switch is set twice. The password then counts as on, and
// ReadStored gives a hash that refuses everything. A switch that parses (whatever number
// or type it holds) decides as it always has.
bool SwitchFailsClosed();

// A fresh yescrypt hash of `secret` with a random salt at the library's default cost;
// nullopt when the library cannot make one.
std::optional<std::string> HashPassword(const Secret& secret);

// True only when `hash` is a yescrypt hash ("$y$...") and hashing `secret` (UTF-8) with it
// gives exactly `hash` back; also when hashing its Latin-1 form does, where it has one, since
// earlier versions hashed the keyboard's text as Latin-1.
bool Matches(const Secret& secret, std::string_view hash);

// Stores `hash` as the password. False when the registry file could not be written.
bool StoreHash(std::string_view hash);
// Removes the stored hash: no password is set afterwards.
bool RemoveHash();
// Writes the switch: dword 1 (on) or 0 (off).
bool SetSwitch(bool on);
// Stores `hash` and switches the password on, or removes the hash and switches it off, in
// one write of the file: both or, when it could not be written (false), neither.
bool SetPassword(std::string_view hash);
bool RemovePassword();

} // namespace platform::password
