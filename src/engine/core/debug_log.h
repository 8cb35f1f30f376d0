// Engine diagnostic lines ("MvAudio: " + text [+ value]) on stdout, written only while the
// verbose flag is exactly 1. Any thread may call these.
#pragma once

#include <cstdint>
#include <string>

void Mv_SetVerbose(int flag);
int Mv_GetVerbose();

void DebugLog(const char* text);
void DebugLog(const char* text, char value);
void DebugLog(const char* text, int16_t value);
void DebugLog(const char* text, int32_t value);
void DebugLog(const char* text, int64_t value);
void DebugLog(const char* text, float value);
void DebugLog(const char* text, double value);
// Two texts: written with one space between them.
void DebugLog(const char* text, const char* second);
void DebugLog(const char* text, const std::string& second);
