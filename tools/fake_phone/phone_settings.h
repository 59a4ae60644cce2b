#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fake_phone {

/// How the phone answers a computer that asks to be trusted.
enum class TrustAnswer { Pending, Accept, Refuse };

/// What opening the photo library's database through the file service gives.
enum class PhotosDatabase { Present, Missing, Denied };

/// How the phone writes the DeviceLink messages of its backup service.
enum class MessageFormat { Binary, Xml };

/// One installed app, as the installation proxy lists it; an app without an icon has none to give.
struct InstalledApp {
    std::string bundleId;
    std::optional<std::string> icon;
    /// The springboard answers the icon with text where data belongs.
    bool iconAsText = false;
    /// The springboard hangs up on the request for this app's icon instead of answering it.
    bool iconHangsUp = false;
    /// The springboard leaves the request for this app's icon unanswered, as a phone that stops responding does.
    bool iconUnanswered = false;
};

/// A service start that the phone refuses with lockdown's `error` text, `times` times (for ever when negative). With
/// no text the phone hangs up on the start instead of answering it.
struct ServiceRefusal {
    std::string service;
    std::string error;
    int times = -1;
};

/// How a service fails while the phone stays plugged in: it hangs up, goes silent before an answer's first byte or
/// in its middle, answers bytes that mean nothing, sends its answers one byte at a time with a pause after each
/// (`PhoneWaits::drip`), or in pieces of a few bytes (`PhoneWaits::splitPause` apart), which is no fault at all.
/// `SilentMidRecord` goes silent after the first few bytes of an answer, inside one TLS record when the service
/// speaks TLS. `Lies` gives answers that are well formed but not the answers asked for, one way after the other (see
/// `Lie`); the file service and lockdown lie, other services answer truly. `Huge` announces an answer of `hugeAnswer`
/// bytes, as a frame's length or a file-service packet's, and streams zeros for as long as the host reads them.
/// `ClosesTls` ends TLS with its close notice where an answer belongs and then says nothing, its socket left open (a
/// plain connection closes its sending side). `ClosesTlsAfterAByte` does so after the answer's first byte, which
/// reaches the host together with the close notice. `AnnouncesThenSilent` announces an answer of
/// `PhoneWaits::announced` bytes, as `Huge` does, and then sends nothing more. `StopsReading` takes none of the host's
/// bytes while the fault lasts, so that a host's long request fills the connection and waits. `HangsUpAfterAnswer`
/// answers whole, then closes the connection before the next request.
enum class ServiceFault {
    HangUp,
    SilentBeforeMessage,
    SilentMidMessage,
    Garbage,
    Drip,
    Pieces,
    SilentMidRecord,
    Lies,
    Huge,
    ClosesTls,
    ClosesTlsAfterAByte,
    AnnouncesThenSilent,
    StopsReading,
    CutShort,
    HangsUpAfterAnswer,
};

/// The length that a `ServiceFault::Huge` answer announces: the most that a host ever took for one frame.
inline constexpr uint32_t hugeAnswer = 1u << 30;

/// The ways of `ServiceFault::Lies`, taken in turn by a phone's lying answers. The file service answers with another
/// operation, the number of another packet, a header whose own part is longer than the whole packet, or more bytes
/// than were asked for; lockdown with the answer of another request, the value of another key, or (the last two
/// ways) its answer twice.
enum class Lie { OtherOperation, OtherNumber, LengthsDisagree, MoreThanAsked };
inline constexpr int lieCount = 4;

/// The name under which the lockdown connection's faults are set, beside the services' own names.
inline constexpr const char *lockdownService = "lockdown";

/// The name under which the faults of a connection's TLS handshake are set: they meet the phone's handshake messages
/// (a hang-up, silence, dripping, pieces, or a close of its sending side for `ClosesTls`), not its answers.
[[nodiscard]] std::string handshakeOf(const std::string &service);

/// A fault as the command line names it, "SERVICE:WAY", the way one of hang-up, silent-before, silent-mid, garbage,
/// drip, pieces, silent-mid-record, lies, huge, closes-tls, closes-tls-after-a-byte, announces-then-silent,
/// stops-reading and cut-short; nothing for any other text.
[[nodiscard]] std::optional<std::pair<std::string, ServiceFault>> parseFault(std::string_view text);

/// The files of a phone's media area that a backup's metadata reads: the books' database and iTunes' settings.
[[nodiscard]] std::map<std::string, std::string> standardMediaFiles();

/// How long the phone takes, where a real one takes a while.
struct PhoneWaits {
    /// From a request to switch backup encryption to the phone's answer.
    std::chrono::milliseconds passwordChange{0};
    /// Between the two halves of a split frame, and between the pieces of an answer sent in pieces.
    std::chrono::milliseconds splitPause{5};
    /// After each byte of an answer that drips.
    std::chrono::milliseconds drip{20};
    /// The bytes of a record, or of a plain answer, that go out before the silence of `ServiceFault::SilentMidRecord`:
    /// its header and a little.
    size_t keptOfRecord = 7;
    /// The bytes of an answer, as they go on the wire, that a `ServiceFault::CutShort` phone sends before it hangs up.
    size_t keptOfCut = 0;
    /// The length that a `ServiceFault::AnnouncesThenSilent` answer announces.
    uint64_t announced = 16u << 20;
    /// The longest read that a `ServiceFault::StopsReading` phone still makes, so that it stops only at a request
    /// longer than this and answers the short ones before it.
    size_t stillReadsUpTo = 0;
};

/// Everything that makes one simulated phone; the defaults are a trusted, activated iPhone 11 with iOS 15.
struct PhoneSettings {
    std::string udid = "00008030-001A2B3C4D5E802E";
    std::string deviceName = "iPhone";
    std::string productType = "iPhone12,1";
    std::string productVersion = "15.4.1";
    std::string buildVersion = "19E258";
    std::string serialNumber = "F2LZK0AAN72J";
    std::string deviceClass = "iPhone";
    std::string deviceColor = "1";
    std::string wifiAddress = "a4:c3:f0:12:34:56";
    /// A passcode is set ("PasswordProtected").
    bool passcode = false;
    /// Backups are encrypted with `backupPassword`.
    bool encryptsBackups = false;
    std::string backupPassword;
    /// The size of the escrow bag the phone gives a computer that it comes to trust.
    size_t escrowBagBytes = 32;
    /// The right password's switch-off of encryption is answered as done, yet backups stay encrypted.
    bool keepsEncrypting = false;
    /// The lockdown session moves into TLS; services named here do too.
    bool sessionTls = true;
    std::vector<std::string> tlsServices;
    /// The daemon's computer is trusted from the start; otherwise it must pair, and `trustAnswer` decides.
    bool trusted = true;
    TrustAnswer trustAnswer = TrustAnswer::Pending;
    PhotosDatabase photos = PhotosDatabase::Present;
    /// "Value" of the activation query; nothing makes it answer "Error" with `activationError`.
    std::optional<std::string> activationState = "Activated";
    std::string activationError = "Failed to get activation state";
    std::vector<InstalledApp> apps;
    size_t appsPerAnswer = 20;
    /// The listing of the apps begins with this many answers that list none.
    size_t emptyAppAnswers = 0;
    /// The backup folder that the backup service serves.
    std::string backupFolder;
    /// The versions offered in the backup service's version exchange.
    std::vector<int64_t> backupVersions{300, 0};
    MessageFormat messageFormat = MessageFormat::Binary;
    /// Every frame of the backup service is sent in two halves.
    bool splitFrames = false;
    std::vector<ServiceRefusal> refusals;
    /// Files of the media area that the file service reads, by device path, beside the photo database.
    std::map<std::string, std::string> mediaFiles = standardMediaFiles();
    /// A read of a media file that reaches past this many bytes fails, as storage with a bad block does.
    std::optional<uint64_t> mediaReadsFailFrom;
    /// The file service announces each media file this many bytes longer than it is, as a file that shrinks
    /// while it is read.
    uint64_t overstatedSizes = 0;
    /// The file service names a file's attributes in capitals ("ST_SIZE", "S_IFREG").
    bool capitalAttributeKeys = false;
    uint64_t totalBytes = 128'000'000'000;
    uint64_t freeBytes = 54'000'000'000;
    PhoneWaits waits;
};

} // namespace fake_phone
