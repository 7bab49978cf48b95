// What the library lets an onlooker see of the calls made to it, for the
// program's own tests: counting opens, reads and seeks, keeping the last
// request. At most one observer is set, and none unless a test sets one.
// The calls that open, set up, read and close tell it once each, at their
// start, before their arguments are checked. An observer only watches: it
// cannot change what a call does or gives.
#pragma once

#include "cdaudio/cdaudio.h"

#include <cstdint>

namespace cdaudio {

class Observer {
public:
    virtual ~Observer() = default;

    // request may be null, as the caller passed it.
    virtual void handleRequested(const HandleRequest *request) { (void)request; }
    virtual void parametersModified(int32_t handle) { (void)handle; }
    virtual void tocRequested(int32_t handle) { (void)handle; }
    virtual void readRequested(int32_t handle, const AudioReadRequest *request)
    {
        (void)handle;
        (void)request;
    }
    virtual void handleClosed(int32_t handle) { (void)handle; }
    // The verifying reader repositions before reading from lba.
    virtual void seeking(int32_t lba) { (void)lba; }
};

// nullptr: nobody watches. The observer must outlive its time in place.
void setObserver(Observer *observer);
Observer *observer();

} // namespace cdaudio
