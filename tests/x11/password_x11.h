// password_x11.h: what the x11 password tests share (password_x11_test.cpp,
// password_doors_x11_test.cpp): the stored hash read back, hashes made as the program makes
// them, the test's connection typing as a user does, and the fixture that starts the saver
// and asks for its prompt.
// Include after <gtest/gtest.h> and the program's own headers, as x11_session.h.
#pragma once

#include "platform/names.h"
#include "platform/password_store.h"
#include "x11_session.h"

#include <X11/keysym.h>
#include <memory>
#include <optional>
#include <string>

namespace password_x11 {

using namespace x11_session;
inline constexpr const char* PromptCaption = names::kPasswordPromptCaption;
inline constexpr const char* ChangeCaption = names::kChangePasswordCaption;

// The stored hash's text, from the file as the program wrote it.
inline std::optional<std::string> StoredHash(const ConfigHome& config)
{
    const std::string text = config.Contents();
    const std::string name = "\"ScreenSave_Data\"=\"";
    const size_t at = text.find(name);
    if (at == std::string::npos)
        return std::nullopt;
    const size_t start = at + name.size();
    return text.substr(start, text.find('"', start) - start);
}

// A hash as the program makes them.
inline std::string HashOf(const char* text)
{
    platform::Secret secret;
    for (const char* c = text; *c; ++c)
        secret.Append(*c);
    return platform::password::HashPassword(secret).value_or("");
}

inline bool Matches(const std::string& hash, const char* text)
{
    platform::Secret secret;
    for (const char* c = text; *c; ++c)
        secret.Append(*c);
    return platform::password::Matches(secret, hash);
}

// The test's connection, typing as a user does.
class Typist : public Server {
public:
    // Moves, a little apart, as a user's hand makes them.
    void Moves(int count, int y)
    {
        for (int i = 0; i < count; ++i) {
            MovePointer(100 + 37 * i + y, y);
            Pause(60);
        }
    }
    // One key, then a short rest, as typing goes.
    void Tap(KeySym sym)
    {
        PressKey(sym);
        Pause(15);
    }
    // Lower-case letters, digits and spaces.
    void Type(const std::string& text)
    {
        for (char c : text)
            Tap(c == ' ' ? XK_space : KeySym(c));
    }
    // True once the picture on the screen has changed a few times: what draws it runs (and
    // has read what was sent before).
    bool WaitForDrawing() const { return WaitChanges(0, 0, Width(), Height()); }
    // How many of the window's pixels are red, as the dialog's problem text is.
    size_t RedPixels(Window w) const
    {
        const Geometry g = RootGeometry(w);
        size_t red = 0;
        for (std::uint32_t p : Grab(g.x, g.y, g.width, g.height)) {
            const int r = int(p >> 16 & 0xFF), green = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            red += r > green + 0x40 && r > b + 0x40 ? 1 : 0;
        }
        return red;
    }
};

class PasswordX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_server.D(), nullptr) << "no X server on DISPLAY";
        ASSERT_TRUE(m_server.WaitGone(names::kSaverCaption));
        m_server.MovePointer(512, 384);
    }
    void PutPassword(const char* text)
    {
        m_config.SetStoredText("1",
            "\"ScreenSaveUsePassword\"=dword:00000001\n\"ScreenSave_Data\"=\"" + HashOf(text)
                + "\"");
    }
    // Starts the saver and waits until it shows.
    std::unique_ptr<Vortel> StartSaver()
    {
        auto saver = std::make_unique<Vortel>(m_config.Path(), "/s");
        EXPECT_NE(m_server.WaitViewable(names::kSaverCaption), 0u);
        // Its pointer grab is in place once it shows; once it draws, its run has started.
        EXPECT_TRUE(m_server.WaitForDrawing()) << "the picture stands still";
        return saver;
    }
    // The change dialog once it shows and has the keyboard focus (it takes it as it
    // opens); 0 when it does not come.
    Window WaitChangeDialog()
    {
        const Window dialog = m_server.WaitViewable(ChangeCaption);
        return dialog && WaitFor([&] { return m_server.Focus() == dialog; }) ? dialog : 0;
    }
    // Moves until the prompt shows (the fourth move); returns it.
    Window AskForPrompt(int y)
    {
        m_server.Moves(3, y);
        // Once it has drawn again (and so read the moves), give it time to (wrongly) ask.
        EXPECT_TRUE(m_server.WaitForDrawing()) << "the picture stands still";
        Pause(300);
        EXPECT_EQ(m_server.Viewable(PromptCaption), 0u) << "three moves ask for nothing";
        m_server.Moves(1, y + 5);
        return m_server.WaitViewable(PromptCaption);
    }

    Typist m_server;
    ConfigHome m_config;
};

} // namespace password_x11
