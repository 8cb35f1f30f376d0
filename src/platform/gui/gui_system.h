// The GUI's application object and its message processing. GUI thread only (the thread that
// first calls into this layer).
//
// Events reach the program through the emit hooks (event_hooks.h) while system messages are
// processed, and queue up for WaitEvent (event_queue.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

// Called instead of Qt's abort when no display can be opened; must end the process.
using NoDisplayHandler = void (*)();

// Creates the application object once (later calls do nothing). Gadget creation calls it
// with an empty command line when the program has not. argv must outlive the program.
// When no display can be opened (no platform starts), Qt's own lines about it are dropped
// and no_display is called; without one Qt prints them and aborts. Qt's other start-up lines
// are printed as usual once the application object exists.
void InitGui(int& argc, char** argv, NoDisplayHandler no_display = nullptr);
void EnsureGui();

// Processes system messages until an event is queued, takes it (EventQueue::Current()) and
// answers its id.
int WaitEvent();
// Processes the pending system messages and returns. Does nothing when called while messages
// are already being processed (from a handler run inside WaitEvent or PollSystem).
void PollSystem();
// Lets ms milliseconds pass while the windows stay drawn: system messages are processed, user
// input is held until afterwards. For the pauses of the start-up sequence, never in a handler.
void PauseProcessing(int ms);
// Runs f on the GUI thread when it next processes messages. Any thread (a signal's thread).
void RunOnGuiThread(std::function<void()> f);
// True while WaitEvent or PollSystem processes messages.
bool ProcessingSystemMessages();

// The application title (kept as the application name; window titles are set separately).
void SetAppTitle(const std::string& title);
std::string AppTitle();

// How the desktop knows the program: desktop_id is its desktop entry's file name without
// ".desktop" (task bars group its windows under that entry), and the pictures at icon_urls
// (see Pixmap::Load; one per size) become every window's icon. After InitGui, before the
// windows are made.
void SetAppIdentity(const std::string& desktop_id, const std::vector<std::string>& icon_urls);

// Routes Notify() to a message box (modal; a plain stderr line on the offscreen platform,
// where nobody could answer it).
void UseMessageBoxNotify();
