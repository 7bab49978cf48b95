// What the ripping engine knows of the main window: the progress report,
// the event pump, message boxes, and the controls that the batch reads.
// The engine never includes a widget header; the window implements this, and
// tests implement it with a recorder.
#pragma once

#include "common/messageicon.h"
#include "engine/batchreport.h"
#include "lookup/answer.h"
#include "tags/tracktags.h"

#include <QString>

#include <vector>

class RipHost {
public:
    virtual ~RipHost() = default;

    // Raises the division report when totVal is 0, before anything changes.
    virtual void ChangeProgress(const QString &status, float curVal, float totVal) = 0;
    // Lets pending window events run (Stop, repainting, every other handler).
    virtual void pumpEvents() = 0;
    // An empty title means the application's title, "Tavrel"; OK button only.
    virtual void showMessage(const QString &text, const QString &title, MessageIcon icon) = 0;

    virtual QString outPath() const = 0;        // txtOutPath
    virtual bool mp3Chosen() const = 0;         // optMP3
    virtual QString bitrateText() const = 0;    // cmbBitrate
    virtual int qualityIndex() const = 0;       // cmbQuality, -1 when none
    virtual int trackCount() const = 0;         // TrackList
    virtual bool trackTicked(int position) const = 0;  // position from 0
    virtual QString trackText(int position) const = 0;
    virtual void setTitle(const QString &title) = 0;
    virtual QString programFolder() const = 0;  // the folder of the executable
    // The read offset correction of the drive being ripped, in sample
    // pairs; 0 for a disc image, which is exact, and by default.
    virtual int32_t readOffset() const { return 0; }
    // Every pressing that the AccurateRip database holds of the disc in the
    // drive, when the window has the database's answer for it already.
    // Empty by default, and while the answer is not in, when the database
    // does not know the disc, and with lookups off. Asked as each track
    // starts, so it never waits on the network.
    virtual std::vector<Pressing> knownPressings() const { return {}; }
    // After the closing title: what the batch ripped and how, for the
    // proof of it. Nothing by default.
    virtual void batchEnded(const BatchReport &report) { (void)report; }
    // What the MP3 file of the entry at position says of its track, asked
    // as the track starts. By default only what the list shows: the entry's
    // text as the title, and its place as the number.
    virtual TrackTags trackTags(int position) const
    {
        TrackTags tags;
        tags.title = trackText(position);
        tags.trackNumber = position + 1;
        return tags;
    }
};
