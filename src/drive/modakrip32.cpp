#include "drive/modakrip32.h"

#include "common/byteorder.h"
#include "common/carryon.h"
#include "common/checked.h"
#include "common/errorreport.h"

#include <QLocale>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>

int32_t CurrentDrive = 0;
TrackTableRecord TrackTable{};
SessionInfo DiscSessions{};
int32_t HiddenTrackEnd = 0;

namespace {

constexpr int32_t LastCatalogueRecord = 7;
// Entry 99 is the last the table has room for (the lead-out of a disc of 99
// tracks), so the scan for the end of the disc stops there at the latest.
constexpr int LastTocEntry = 99;
// Makes ReadTOC give block numbers instead of minute:second:frame.
constexpr int32_t AddressesAsBlocks = 36;
constexpr uint8_t DataTrackBit = 0x04; // of a table entry's control nibble

QString trackName(int n)
{
    return (n < 10 ? QStringLiteral("Track 0") : QStringLiteral("Track ")) + QString::number(n);
}

// Track 1's start when the audio track 1 starts after block 0 and the blocks
// before it hold a sample that is not zero; 0 otherwise, and where a read
// of them fails.
int32_t hiddenAudioEnd()
{
    const int32_t first = TocAddressToLba(TrackTable.Entries[0].Address);
    if (first <= 0 || (TrackTable.Entries[0].AdrControl & DataTrackBit))
        return 0;
    auto request = std::make_unique<AudioReadRequest>();
    for (int32_t block = 0; block < first; block += MaxRequestFrames) {
        request->StartBlock = block;
        request->FrameCount = std::min(MaxRequestFrames, first - block);
        request->DataSize = RequestDataBytes;
        if (ReadCDAudioLBA(CurrentDrive, request.get()) != 1)
            return 0;
        const uint8_t *data = request->FrameData;
        if (std::any_of(data, data + request->FrameCount * FrameBytes, [](uint8_t b) { return b != 0; }))
            return first;
    }
    return 0;
}

} // namespace

DriveRecord GetDriveRecord(int32_t index)
{
    // A fresh catalogue per call: a record the library leaves alone reads
    // as zero, never as what an earlier call left behind.
    auto catalogue = std::make_unique<DriveCatalogue>();
    std::memset(catalogue.get(), 0, sizeof(DriveCatalogue));
    GetCDList(catalogue.get());
    checkSubscript(index, 0, LastCatalogueRecord);
    return catalogue->drives[index];
}

bool OpenDrive(int32_t index)
{
    const DriveRecord rec = GetDriveRecord(index);
    HandleRequest request;
    std::memset(&request, 0, sizeof request);
    request.RecordSize = sizeof(HandleRequest);
    request.Version = 1;
    request.HostAdapter = rec.HostAdapter;
    request.Target = rec.Target;
    request.Lun = rec.Lun;

    DiscSessions = SessionInfo{};
    HiddenTrackEnd = 0;
    CurrentDrive = GetCDHandle(&request) & 0xFF;
    if (CurrentDrive == 0)
        return false;
    ModifyCDParms(CurrentDrive, AddressesAsBlocks, 0);
    if (ReadTOC(CurrentDrive, &TrackTable) != 1)
        return false;
    SessionInfo sessions{};
    if (ReadSessionInfo(CurrentDrive, &sessions) == 1)
        DiscSessions = sessions;
    return true;
}

void CloseDrive()
{
    CloseCDHandle(CurrentDrive);
}

int32_t TocAddressToLba(const uint8_t (&address)[4])
{
    if (address[0] >= 0x80)
        throw ErrorReport::overflow();
    return static_cast<int32_t>(byteorder::bigEndian(address));
}

int32_t TrackEndLba(int entry)
{
    const int32_t end = TocAddressToLba(TrackTable.Entries[entry].Address);
    if (DiscSessions.LastSessionStart <= 0 || end < DiscSessions.LastSessionStart)
        return end;
    const bool endsAtData = TrackTable.Entries[entry].AdrControl & DataTrackBit;
    const bool audio = !(TrackTable.Entries[entry - 1].AdrControl & DataTrackBit);
    const int32_t start = TocAddressToLba(TrackTable.Entries[entry - 1].Address);
    if (endsAtData && audio && start < DiscSessions.FirstLeadOut && DiscSessions.FirstLeadOut < end)
        return DiscSessions.FirstLeadOut;
    return end;
}

bool IsDataTrack(int entry)
{
    return TrackTable.Entries[entry].AdrControl & DataTrackBit;
}

QString AspiErrorTextOf(int32_t code)
{
    switch (code) {
    case 0:
        return QStringLiteral("Ni napak...");
    case -1:
        return QStringLiteral("Nemorem naložiti WNASPI32.DLL (95/98/NT/2000) or use SCSI passthrough (NT/2000)");
    case -2:
        return QStringLiteral("Nemorem naložiti ASPI funkcijo GetASPI32SupportInfo. Zgodi se ko  ASPI manager "
                              "(WNASPI32.DLL) is found, but cannot be correctly loaded by the system. Most often "
                              "indicates that ASPI is improperly installed.");
    case -3:
        return QStringLiteral("Could not load ASPI function SendASPI32Command. Only occurs when an ASPI menadžer "
                              "(WNASPI32.DLL) obstaja, ampak ni pravilno nastavljen v sistemu. Najbol pogosto se "
                              "pokaže ko ASPI ni pravilno instaliran.");
    case -4:
        return QStringLiteral("An error was returned by the ASPI manager. Use GetAspiLibAspiError to retrieve the "
                              "actual ASPI error.");
    case -5:
        return QStringLiteral("Unused in the current implementation");
    case -6:
        return QStringLiteral("The buffer passed to ReadCDAudioLBA or ReadCDAudioLBAEx is too small for the "
                              "requested number of frames.");
    case -7:
        return QStringLiteral("Na tem delu CD-ROM-a je napaka.");
    case -8:
        return QStringLiteral("All available slots for CD-ROM handles have been allocated.");
    case -9:
        return QStringLiteral("Results from passing a bad buf parameter to GetCDId (ie. a NULL pointer)");
    case -10:
        return QStringLiteral("The ha:tgt:lun values passed to GetCDHandle do not refer to a CD-ROM device.");
    case -11:
        return QStringLiteral("Unable to obtain an exclusive lock on a CD handle.");
    case -12:
        return QStringLiteral("Occurs when attempting to call GetCDHandle for a ha:tgt:lun value that has already "
                              "been allocated.");
    case -13:
        return QStringLiteral("Invalid value for the LPGETCDHAND parameter to GetCDHandle");
    case -14:
        return QStringLiteral("Invalid version or size specified in LPGETCDHAND parameter to GetCDHandle");
    case -15:
        return QStringLiteral("An automatic jitter adjust failed during a call to ReadCDAudioLBAEx");
    default:
        return QString();
    }
}

QString AspiErrorText()
{
    return AspiErrorTextOf(GetAspiLibError());
}

QString BytesToString(const uint8_t *bytes, std::size_t count)
{
    QString text;
    for (std::size_t i = 0; i < count; ++i) {
        // Zeros between parts of a text are padding, not its end.
        if (bytes[i] != 0)
            text += QChar::fromLatin1(static_cast<char>(bytes[i]));
    }
    return text;
}

namespace {

QString fileName(const std::string &path)
{
    return QStringLiteral("\"%1\"").arg(QString::fromLocal8Bit(path.c_str()));
}

// A line of the sheet as it stands, without its indent, and short enough
// for a message box.
QString quotedLine(const std::string &line)
{
    constexpr qsizetype MaxShown = 80;
    QString text = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())).trimmed();
    if (text.size() > MaxShown)
        text = text.left(MaxShown) + QStringLiteral("...");
    return QStringLiteral("\"%1\"").arg(text);
}

QString accessDeniedText(const DriveProblem &p)
{
    const bool itself = p.file == p.source;
    QString text = itself ? QStringLiteral("Permission denied.")
                          : QStringLiteral("Permission denied for its data file %1.").arg(fileName(p.file));
    const QString what = p.device ? QStringLiteral("the drive") : itself ? QStringLiteral("it")
                                                                         : QStringLiteral("that file");
    if (!p.group.empty() && p.groupMayRead)
        text += QStringLiteral(" To use %1, join the group \"%2\" that owns it, then log in again.")
                    .arg(what, QString::fromLocal8Bit(p.group.c_str()));
    else if (!p.owner.empty())
        text += QStringLiteral(" Only its owner, \"%1\", may read %2.")
                    .arg(QString::fromLocal8Bit(p.owner.c_str()), what);
    return text;
}

// What the image's own file is, by its name as the library takes it.
QString sheetName(const DriveProblem &p)
{
    const std::string &s = p.source;
    const bool toc = s.size() >= 4 && strcasecmp(s.c_str() + s.size() - 4, ".toc") == 0;
    return toc ? QStringLiteral("toc file") : QStringLiteral("cue sheet");
}

// "a folder" and the like, for something that is no plain file.
QString notAFileText(const DriveProblem &p, const QString &what)
{
    if (p.file == p.source)
        return QStringLiteral("It is %1, not a disc image.").arg(what);
    return QStringLiteral("Its data file %1 is %2, not a file.").arg(fileName(p.file), what);
}

QString waveText(const DriveProblem &p)
{
    QString text = QStringLiteral("Its data file %1 is not a WAVE file of CD audio (44,100 Hz, 16-bit, stereo PCM)")
                       .arg(fileName(p.file));
    if (p.rate <= 0 || p.bits <= 0 || p.channels <= 0)
        return text + QStringLiteral(".");
    const QString channels = p.channels == 1 ? QStringLiteral("mono")
        : p.channels == 2                    ? QStringLiteral("stereo")
                                             : QStringLiteral("%1 channels").arg(p.channels);
    return text + QStringLiteral(": it holds %1 Hz, %2-bit, %3 audio.")
                      .arg(QLocale(QLocale::English).toString(p.rate), QString::number(p.bits), channels);
}

QString reasonText(const DriveProblem &p)
{
    namespace Kind = CdAudioProblem;
    const bool itself = p.file == p.source;
    const QString line = QString::number(p.line);
    switch (p.kind) {
    case Kind::NotFound:
        return itself ? QStringLiteral("It does not exist.")
                      : QStringLiteral("Its data file %1 does not exist.").arg(fileName(p.file));
    case Kind::AccessDenied:
        return accessDeniedText(p);
    case Kind::OpenFailed: {
        if (!p.systemError)
            return QStringLiteral("libcdio cannot open it as a CD drive.");
        const QString why = QString::fromLocal8Bit(std::strerror(p.systemError));
        return itself ? QStringLiteral("It cannot be opened (%1).").arg(why)
                      : QStringLiteral("Its data file %1 cannot be opened (%2).").arg(fileName(p.file), why);
    }
    case Kind::NotASheet:
        return QStringLiteral("It is not a %1.").arg(sheetName(p));
    case Kind::SheetLine:
        if (p.line == 0)
            return QStringLiteral("It does not follow the form of a %1.").arg(sheetName(p));
        return QStringLiteral("Line %1 of the %2 is malformed:\n%3").arg(line, sheetName(p), quotedLine(p.lineText));
    case Kind::FileType:
        return QStringLiteral("Line %1 names a data file of a type that cannot be read; only BINARY, "
                              "MOTOROLA and WAVE can:\n%2").arg(line, quotedLine(p.lineText));
    case Kind::TrackMode:
        return QStringLiteral("Line %1 is a data track, whose sectors are not audio:\n%2")
            .arg(line, quotedLine(p.lineText));
    case Kind::NoIndex:
        return QStringLiteral("Line %1 starts a track that has no INDEX 01:\n%2").arg(line, quotedLine(p.lineText));
    case Kind::TrackOrder:
        return QStringLiteral("Line %1 starts a track before the start of the track before it:\n%2")
            .arg(line, quotedLine(p.lineText));
    case Kind::PastEnd:
        return QStringLiteral("Line %1 starts a track at or past the end of its data file %2:\n%3")
            .arg(line, fileName(p.file), quotedLine(p.lineText));
    case Kind::TrackCount:
        return p.tracks == 0 ? QStringLiteral("It holds no track.")
                             : QStringLiteral("It holds %1 tracks; a CD holds at most 99.").arg(p.tracks);
    case Kind::DataCut:
        return QStringLiteral("Its data file %1 is cut short.").arg(fileName(p.file));
    case Kind::NotCdAudio:
        return waveText(p);
    case Kind::NotAnImage:
        return QStringLiteral("libcdio cannot read it as a disc image: it is damaged, or a data file that it "
                              "names is missing.");
    case Kind::TooLong:
        return QStringLiteral("It holds more audio than a CD can address.");
    case Kind::IsFolder:
        return notAFileText(p, QStringLiteral("a folder"));
    case Kind::IsDevice:
        return notAFileText(p, QStringLiteral("a device"));
    case Kind::IsPipe:
        return notAFileText(p, QStringLiteral("a named pipe"));
    case Kind::UnknownImageType:
        return QStringLiteral("Tavrel reads cue sheets (.cue), cdrdao toc files (.toc) and Nero images "
                              "(.nrg), and its name ends in none of these.");
    case Kind::ImageDamaged:
        return QStringLiteral("It is damaged: %1.").arg(QString::fromStdString(p.detail));
    default:
        return QString();
    }
}

} // namespace

QString DriveProblemText(const DriveProblem &problem)
{
    const QString reason = reasonText(problem);
    if (reason.isEmpty())
        return QString();
    const QString subject = problem.device
        ? QStringLiteral("The CD drive %1 cannot be opened.").arg(QString::fromLocal8Bit(problem.source.c_str()))
        : QStringLiteral("The disc image %1 cannot be read.").arg(fileName(problem.source));
    return subject + QStringLiteral("\n\n") + reason;
}

QStringList ListDrives()
{
    // One entry per host adapter and one more, as the library counts them;
    // the catalogue has no record past the eighth to ask for.
    const int32_t last = std::clamp<int32_t>(GetNumAdapters(), 0, LastCatalogueRecord);
    QStringList names;
    for (int32_t k = 0; k <= last; ++k) {
        const DriveRecord rec = GetDriveRecord(k);
        names.append(BytesToString(rec.IdText, sizeof rec.IdText));
    }
    return names;
}

QStringList SelectDrive(int32_t index, QString *problem)
{
    if (problem)
        problem->clear();
    carryOn([] { CloseDrive(); });

    bool opened = false;
    if (!carryOn([&] { opened = OpenDrive(index); }) || !opened) {
        DriveProblem p;
        if (problem && CurrentDrive != 0 && GetDriveProblem(CurrentDrive, &p))
            *problem = DriveProblemText(p);
        return {};
    }

    QStringList names;
    carryOn([] { HiddenTrackEnd = hiddenAudioEnd(); });
    if (HiddenTrackEnd > 0)
        names.append(trackName(0));
    for (int n = 1; n <= LastTocEntry; ++n) {
        int32_t lba = 0;
        // An address too large to hold is still a track that exists.
        const bool held = carryOn([&] { lba = TocAddressToLba(TrackTable.Entries[n].Address); });
        if (held && lba == 0)
            break;
        names.append(trackName(n));
    }
    return names;
}

cdaudio::DiscInfo CurrentDiscInfo()
{
    cdaudio::DiscInfo info;
    GetDiscInfo(CurrentDrive, &info);
    return info;
}
