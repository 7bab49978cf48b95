// The ripping engine: the rip batch run by Start, Stop, and the two track
// rippers. Everything runs on the user-interface thread; the rippers let
// window events run between read requests through the RipHost.
#pragma once

#include "engine/riphost.h"
#include "mp3enc/mp3enc.h"

#include <QString>

#include <cstdint>

extern bool CancelRequested;

// Start's handler. While a batch runs, a second Start is ignored.
void StartBatch(RipHost &host);
// Stop's handler: sets CancelRequested and nothing else.
void StopBatch();
bool batchRunning();

QString AddBackslash(const QString &path);

// The range runs from startBlock up to, not including, endBlock.
void RipTrackToWav(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock);
void RipTrackToMp3(RipHost &host, const QString &FileN, int32_t startBlock, int32_t endBlock,
                   const EncoderSettings &settings);

QString LameErrorText(int32_t code);
