// Reads of a real drive, on a thread of their own, so that the window's
// events run while a drive retries a damaged part: a read that the drive
// serves at once is only waited for; one that takes longer is waited for in
// short steps with the events run between them: Stop is noted there, and a
// close ends the request at the drive's next answer
// (CdAudioError::Interrupted).
// A processor fault on the thread is raised again on the caller's. Reads of
// disc images stay on the caller's thread: they take less time than the
// handing over. Internal to the engine.
#pragma once

#include "cdaudio/cdaudio.h"

class RipHost;

// ReadCDAudioLBA(handle, block), for the drive under handle.
int32_t readDriveRequest(RipHost &host, int32_t handle, AudioReadRequest &block);
