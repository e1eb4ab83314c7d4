// signals.h: SIGTERM, SIGINT and SIGHUP close the program's forms as any close does.
#pragma once

namespace app {

// Installs the handlers, except for a signal that the starter left ignored (nohup): that one
// stays ignored. A signal only sets a flag; the next DoEvents (at most about a
// millisecond later, as every wait pumps) requests the close of every loaded form, through
// QueryUnload and Unload, so the saver restores the cursor and the screen saver itself.
// The saver's password is not asked for then: these signals come only from the user's own
// processes or root, which could end it with SIGKILL as well.
void CloseFormsOnSignals();

// The pump's side, on its own: closes every loaded form when a signal has come in since
// the last call; while a form is in the middle of a close (the saver asking for its
// password) the signal stays pending, so it is acted on once that close is over. Exposed for tests.
void HandlePendingSignal();

} // namespace app
