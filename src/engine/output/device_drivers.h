// The device output drivers the engine has, by name: what the front end registers, and which
// of them suits the machine now. Any thread.
#pragma once

#include <string>
#include <vector>

class IMvAudioDriver;

struct DeviceDriverKind {
  const char* name;             // as registered ("MV PulseAudio")
  IMvAudioDriver* (*create)();  // never null; nothing is opened before Startup
};

// Every device driver, the one preferred when its server answers first.
const std::vector<DeviceDriverKind>& Mv_DeviceDrivers();

// The driver to play on now: the PulseAudio one when a PulseAudio server (or one that speaks
// its protocol) completes a connection within `deadlineMs`, else the one that opens ALSA and
// JACK devices. Waits for at most that deadline.
std::string Mv_PreferredDeviceDriver(int deadlineMs);
// The same, from the last time the server was asked (at once, without asking it): the
// PulseAudio one only when the server answered then. Mv_AskPreferredDeviceDriver has it asked
// again on a thread of its own (within half a second; a call while that runs does nothing).
std::string Mv_LastPreferredDeviceDriver();
void Mv_AskPreferredDeviceDriver();
