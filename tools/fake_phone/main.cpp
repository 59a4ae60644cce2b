// fake-phone --socket PATH --backup DIR [options]: an iPhone behind a usbmuxd socket, until it is interrupted.
// Hosts find it through USBMUXD_SOCKET_ADDRESS=UNIX:PATH.

#include "tools/fake_phone/usbmux_daemon.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view usage =
    "Usage: fake-phone --socket PATH --backup DIR [--udid ID] [--name NAME] [--ios VERSION]\n"
    "                  [--untrusted | --refuses-trust] [--locked] [--no-tls] [--unactivated]\n"
    "                  [--encrypted-password-file FILE] [--network] [--fault SERVICE:WAY]...\n"
    "                  [--daemon-fault REQUEST:WAY]... [--awaits-trust] [--control]\n"
    "  --untrusted      the computer must pair first; the phone's user taps Trust\n"
    "  --refuses-trust  the computer must pair first; the phone's user refuses\n"
    "  --locked         a passcode is set and the phone is locked\n"
    "  --encrypted-password-file FILE\n"
    "                   backups are encrypted with the password in FILE (its first line)\n"
    "  --network        another phone is attached over the network\n"
    "  --fault SERVICE:WAY\n"
    "                   the service (lockdown, or a service's name such as com.apple.afc) fails that way while the\n"
    "                   phone stays plugged in: hang-up, silent-before, silent-mid, garbage,\n"
    "                   drip (a byte at a time), pieces (a few bytes at a time), silent-mid-record\n"
    "                   (silent inside one TLS record), lies (well-formed answers to other requests),\n"
    "                   huge (an answer announced as 1 GiB that streams zeros), closes-tls (the TLS close\n"
    "                   notice, then silence on an open socket) or hangs-up-after-answer (closes once it answered)\n"
    "  --daemon-fault REQUEST:WAY\n"
    "                   the daemon answers that request (Listen, Connect, ListDevices, ReadPairRecord, ReadBUID,\n"
    "                   SavePairRecord) so: silent, drip (a byte at a time), garbage, hang-up, late\n"
    "                   (right, but 3 s late) or none (as it should)\n"
    "  --awaits-trust   the computer must pair first; the phone shows its prompt until \"trust\" is given\n"
    "  --control        takes one command a line on standard input, as the phone's person or cable would:\n"
    "                   trust, refuse, unlock, untrust (the phone forgets every computer it trusted), unplug,\n"
    "                   plug, fault SERVICE:WAY, clear SERVICE,\n"
    "                   daemon-fault REQUEST:WAY, second silent|prompt (a second phone on USB), unplug-second\n";

using fake_phone::DaemonFault;
using fake_phone::PhoneSettings;

/// A request of the daemon's and how it answers it, from "REQUEST:WAY"; nothing when the text names no way.
std::optional<std::pair<std::string, DaemonFault>> parseDaemonFault(std::string_view text)
{
    static const std::map<std::string_view, DaemonFault> ways{
        {"silent", DaemonFault::Silent},  {"drip", DaemonFault::Drip}, {"garbage", DaemonFault::Garbage},
        {"hang-up", DaemonFault::HangUp}, {"late", DaemonFault::Late}, {"refuses", DaemonFault::Refuses},
        {"none", DaemonFault::None}};
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const auto way = ways.find(text.substr(colon + 1));
    if (way == ways.end())
        return std::nullopt;
    return std::pair{std::string(text.substr(0, colon)), way->second};
}

/// The options that take no value, and what each changes.
const std::map<std::string_view, void (*)(PhoneSettings &)> switches{
    {"--untrusted",
     [](PhoneSettings &settings) {
         settings.trusted = false;
         settings.trustAnswer = fake_phone::TrustAnswer::Accept;
     }},
    {"--refuses-trust",
     [](PhoneSettings &settings) {
         settings.trusted = false;
         settings.trustAnswer = fake_phone::TrustAnswer::Refuse;
     }},
    {"--awaits-trust",
     [](PhoneSettings &settings) {
         settings.trusted = false;
         settings.trustAnswer = fake_phone::TrustAnswer::Pending;
     }},
    {"--locked",
     [](PhoneSettings &settings) {
         settings.passcode = true;
         settings.photos = fake_phone::PhotosDatabase::Denied;
     }},
    {"--no-tls", [](PhoneSettings &settings) { settings.sessionTls = false; }},
    {"--unactivated", [](PhoneSettings &settings) { settings.activationState = "Unactivated"; }},
};

const std::map<std::string_view, std::string PhoneSettings::*> textOptions{
    {"--backup", &PhoneSettings::backupFolder},
    {"--udid", &PhoneSettings::udid},
    {"--name", &PhoneSettings::deviceName},
    {"--ios", &PhoneSettings::productVersion},
};

/// Plugs in, unplugs and changes the phones as the commands on standard input say, until that input ends.
void takeCommands(fake_phone::UsbmuxDaemon &daemon, const std::shared_ptr<fake_phone::FakePhone> &phone, int plugged)
{
    int second = -1;
    std::string line;
    while (std::getline(std::cin, line)) {
        const size_t space = line.find(' ');
        const std::string command = line.substr(0, space);
        const std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (command == "trust" || command == "refuse") {
            phone->setTrustAnswer(command == "trust" ? fake_phone::TrustAnswer::Accept
                                                     : fake_phone::TrustAnswer::Refuse);
        } else if (command == "unlock") {
            phone->setPhotosDatabase(fake_phone::PhotosDatabase::Present);
        } else if (command == "untrust") {
            phone->forgetComputers();
        } else if (command == "unplug" && plugged >= 0) {
            daemon.detach(plugged);
            plugged = -1;
        } else if (command == "plug" && plugged < 0) {
            plugged = daemon.attach(phone);
        } else if (const auto fault = fake_phone::parseFault(argument); command == "fault" && fault) {
            phone->setFault(fault->first, fault->second);
        } else if (command == "clear" && !argument.empty()) {
            phone->setFault(argument, std::nullopt);
        } else if (const auto way = parseDaemonFault(argument); command == "daemon-fault" && way) {
            daemon.setFault(way->first, way->second);
        } else if (command == "second" && second < 0 && (argument == "silent" || argument == "prompt")) {
            PhoneSettings other;
            other.udid = "00008030-0000000000SECOND1";
            other.deviceName = "Second iPhone";
            other.backupFolder = phone->settings().backupFolder;
            if (argument == "prompt") {
                other.trusted = false;
                other.trustAnswer = fake_phone::TrustAnswer::Pending;
            }
            const auto added = std::make_shared<fake_phone::FakePhone>(other);
            if (argument == "silent")
                added->setFault(fake_phone::lockdownService, fake_phone::ServiceFault::SilentBeforeMessage);
            second = daemon.attach(added);
        } else if (command == "unplug-second" && second >= 0) {
            daemon.detach(second);
            second = -1;
        } else {
            std::cerr << "fake-phone: not a command now: " << line << '\n';
            continue;
        }
        std::cerr << "fake-phone: " << line << '\n';
    }
}

int fail(std::string_view message)
{
    std::cerr << message << '\n' << usage;
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    PhoneSettings settings;
    std::string socketPath;
    std::string passwordFile;
    bool network = false;
    bool control = false;
    std::vector<std::pair<std::string, fake_phone::ServiceFault>> faults;
    std::vector<std::pair<std::string, DaemonFault>> daemonFaults;
    for (int index = 1; index < argc; ++index) {
        const std::string_view option = argv[index];
        const bool hasValue = index + 1 < argc;
        if (const auto found = switches.find(option); found != switches.end()) {
            found->second(settings);
        } else if (option == "--network") {
            network = true;
        } else if (option == "--control") {
            control = true;
        } else if (const auto text = textOptions.find(option); text != textOptions.end() && hasValue) {
            settings.*(text->second) = argv[++index];
        } else if (option == "--socket" && hasValue) {
            socketPath = argv[++index];
        } else if (option == "--encrypted-password-file" && hasValue) {
            passwordFile = argv[++index];
        } else if (option == "--fault" && hasValue) {
            const auto fault = fake_phone::parseFault(argv[++index]);
            if (!fault)
                return fail("A fault is SERVICE:WAY: " + std::string(argv[index]));
            faults.push_back(*fault);
        } else if (option == "--daemon-fault" && hasValue) {
            const auto fault = parseDaemonFault(argv[++index]);
            if (!fault)
                return fail("A daemon's fault is REQUEST:WAY: " + std::string(argv[index]));
            daemonFaults.push_back(*fault);
        } else {
            return fail("Unknown option or missing value: " + std::string(option));
        }
    }
    if (socketPath.empty() || settings.backupFolder.empty())
        return fail("--socket and --backup are needed.");
    if (!std::filesystem::is_directory(settings.backupFolder))
        return fail("The backup folder does not exist: " + settings.backupFolder);
    if (!passwordFile.empty()) {
        std::ifstream file(passwordFile);
        if (!std::getline(file, settings.backupPassword))
            return fail("Cannot read the password file.");
        settings.encryptsBackups = true;
    }

    // The signals are taken by sigwait below, so every thread started from here on leaves them blocked.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);

    try {
        fake_phone::UsbmuxDaemon daemon(socketPath);
        daemon.start();
        for (const auto &[request, fault] : daemonFaults)
            daemon.setFault(request, fault);
        const auto phone = std::make_shared<fake_phone::FakePhone>(settings);
        for (const auto &[service, fault] : faults)
            phone->setFault(service, fault);
        const int plugged = daemon.attach(phone);
        if (control)
            std::thread(takeCommands, std::ref(daemon), phone, plugged).detach();
        if (network) {
            PhoneSettings other;
            other.udid = "00008101-000A1B2C3D4E001E";
            other.deviceName = "iPad";
            daemon.attach(std::make_shared<fake_phone::FakePhone>(other), fake_phone::Link::Network);
        }
        std::cerr << "fake-phone: " << settings.udid << " attached at " << socketPath << '\n';
        int received = 0;
        sigwait(&endSignals, &received);
        daemon.stop();
    } catch (const std::exception &error) {
        std::cerr << "fake-phone: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
