#include "tools/fake_phone/lockdown_session.h"

#include "tools/fake_phone/fake_phone.h"
#include "tools/fake_phone/random_text.h"
#include "tools/fake_phone/socket_channel.h"

#include <algorithm>

namespace fake_phone {
namespace {

const std::string channelName = lockdownService;

Plist reply(const std::string &request)
{
    return Plist::dictionary().set("Request", request);
}

Plist failure(const std::string &request, const std::string &error)
{
    return reply(request).set("Error", error);
}

} // namespace

void LockdownSession::run()
{
    while (const auto bytes = m_channel.readFrame()) {
        const auto message = Plist::parse(*bytes);
        const std::string request = message ? stringAt(message->get(), "Request").value_or("") : "";
        m_phone.m_requests.add(channelName, request, message.value_or(Plist()));
        bool startTls = false;
        Plist truth = answer(request, message ? message->get() : nullptr, startTls);
        std::vector<Plist> answers;
        if (m_phone.faultOf(channelName, false) == ServiceFault::Lies)
            answers = lie(request, message ? message->get() : nullptr, std::move(truth));
        else
            answers.push_back(std::move(truth));
        if (m_hangsUp)
            return;
        for (const Plist &sent : answers)
            if (!m_channel.writeFrame(sent.toXml()))
                return;
        if (request == "Goodbye")
            return;
        if (startTls) {
            const auto tls = m_phone.tlsFor(m_hostId);
            if (!tls || !m_channel.startTls(tls.get()))
                return;
        }
    }
}

Plist LockdownSession::answer(const std::string &request, plist_t message, bool &startTls)
{
    if (request == "QueryType")
        return reply(request).set("Type", "com.apple.mobile.lockdown");
    if (request == "GetValue")
        return getValue(message);
    if (request == "Pair")
        return pair(message);
    if (request == "ValidatePair") {
        const auto record = item(message, "PairRecord");
        return m_phone.trusts(stringAt(record, "HostID").value_or("")) ? reply(request)
                                                                       : failure(request, "InvalidHostID");
    }
    if (request == "StartSession")
        return startSession(message, startTls);
    if (request == "StopSession") {
        if (m_sessionId.empty() || stringAt(message, "SessionID") != m_sessionId)
            return failure(request, "InvalidSessionID");
        m_sessionId.clear();
        return reply(request);
    }
    if (request == "StartService")
        return startService(message);
    if (request == "Goodbye")
        return reply(request);
    return failure(request, "UnsupportedRequest");
}

std::vector<Plist> LockdownSession::lie(const std::string &request, plist_t message, Plist truth)
{
    switch (m_phone.nextLie()) {
    case Lie::OtherOperation:
        return {reply(request == "QueryType" ? "GetValue" : "QueryType").set("Type", "com.apple.mobile.lockdown")};
    case Lie::OtherNumber: {
        if (request != "GetValue")
            return {reply(request == "QueryType" ? "GetValue" : "QueryType")};
        const std::string asked = stringAt(message, "Key").value_or("");
        const std::string other = asked == "DeviceName" ? "ProductVersion" : "DeviceName";
        Plist answer = reply(request).set("Key", other);
        if (auto value = m_phone.value("", other))
            answer.set("Value", std::move(*value));
        return {std::move(answer)};
    }
    case Lie::LengthsDisagree:
    case Lie::MoreThanAsked: break;
    }
    std::vector<Plist> twice;
    twice.push_back(Plist::parse(truth.toXml()).value_or(Plist()));
    twice.push_back(std::move(truth));
    return twice;
}

Plist LockdownSession::getValue(plist_t message)
{
    const std::string domain = stringAt(message, "Domain").value_or("");
    const std::string key = stringAt(message, "Key").value_or("");
    auto value = m_phone.value(domain, key);
    Plist answer = reply("GetValue");
    if (!domain.empty())
        answer.set("Domain", domain);
    if (!key.empty())
        answer.set("Key", key);
    if (!value)
        return answer.set("Error", "MissingValue");
    return answer.set("Value", std::move(*value));
}

Plist LockdownSession::pair(plist_t message)
{
    std::string error;
    const auto record = m_phone.pair(item(message, "PairRecord"), error);
    if (!record)
        return failure("Pair", error);
    return reply("Pair").set("EscrowBag", Plist::data(record->escrowBag));
}

Plist LockdownSession::startSession(plist_t message, bool &startTls)
{
    const std::string hostId = stringAt(message, "HostID").value_or("");
    if (!m_phone.trusts(hostId))
        return failure("StartSession", "InvalidHostID");
    if (!m_sessionId.empty())
        return failure("StartSession", "SessionActive");
    m_hostId = hostId;
    m_sessionId = randomUuid();
    startTls = m_phone.settings().sessionTls;
    return reply("StartSession").set("SessionID", m_sessionId).set("EnableSessionSSL", Plist::boolean(startTls));
}

Plist LockdownSession::startService(plist_t message)
{
    const std::string service = stringAt(message, "Service").value_or("");
    if (m_sessionId.empty())
        return failure("StartService", "SessionInactive");
    if (service.empty())
        return failure("StartService", "MissingService");
    static const char *const known[] = {"com.apple.afc", "com.apple.mobilebackup2", "com.apple.mobileactivationd",
                                        "com.apple.mobile.installation_proxy", "com.apple.springboardservices"};
    if (std::find(std::begin(known), std::end(known), service) == std::end(known))
        return failure("StartService", "InvalidService");
    if (const auto refusal = m_phone.refusalFor(service)) {
        m_hangsUp = refusal->empty();
        return failure("StartService", *refusal).set("Service", service);
    }
    const uint16_t port = m_phone.openPort(service, m_hostId);
    return reply("StartService")
        .set("Service", service)
        .set("Port", Plist::integer(port))
        .set("EnableServiceSSL", Plist::boolean(m_phone.serviceUsesTls(service)));
}

} // namespace fake_phone
