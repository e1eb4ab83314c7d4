// secret.h: a fixed buffer for text the user types that must not outlive its use.
//
// Passwords are kept in a Secret, never in a std::string: a string may reallocate and
// leave copies behind, a Secret never moves its bytes. The buffer is wiped with
// explicit_bzero when it is cleared and when it goes. It cannot be copied; it is always
// NUL-terminated, so it can be handed to crypt_r as it is.
#pragma once

#include <cstddef>
#include <string.h>

namespace platform {

class Secret {
public:
    // Longer input is refused character by character (Append returns false).
    static constexpr std::size_t Capacity = 256;

    Secret() = default;
    ~Secret() { Clear(); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const char* c_str() const { return m_text; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    bool Append(char c)
    {
        if (c == '\0' || m_size + 1 >= Capacity)
            return false;
        m_text[m_size++] = c;
        m_text[m_size] = '\0';
        return true;
    }
    // Removes the last character (Backspace).
    void RemoveLast()
    {
        if (m_size == 0)
            return;
        m_text[--m_size] = '\0';
    }
    void Clear()
    {
        explicit_bzero(m_text, sizeof m_text);
        m_size = 0;
    }
    // Same length and bytes; the time taken depends on the length only.
    bool Equals(const Secret& other) const
    {
        if (m_size != other.m_size)
            return false;
        unsigned char diff = 0;
        for (std::size_t i = 0; i < m_size; ++i)
            diff |= static_cast<unsigned char>(m_text[i] ^ other.m_text[i]);
        return diff == 0;
    }

private:
    char m_text[Capacity] = {};
    std::size_t m_size = 0;
};

// What vortel-trace and any other trace prints in place of typed text.
constexpr const char* TypedTextPlaceholder = "\"(typed text)\"";

} // namespace platform
