#include "server/zeroconf_announcer.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#include <avahi-common/timeval.h>

namespace tolvo {

namespace {

// How long to wait before asking again for a system bus that was not there;
// a missing daemon on a present bus is noticed by Avahi itself at once.
constexpr unsigned RETRY_SECONDS = 5;

std::string quoted(const std::string& text) { return '"' + text + '"'; }

}  // namespace

// The Avahi side. Everything here runs on the poll thread (or before it
// starts and after it stopped), so it needs no lock of its own.
struct ZeroconfAnnouncer::Avahi {
    ZeroconfAnnouncer& owner;
    int port;
    Log log;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;  // belongs to `client`
    AvahiTimeout* reconnect = nullptr;
    std::string host;
    std::string name;          // the name asked for, after any collisions
    bool said_absent = false;  // the missing daemon is logged once per outage

    Avahi(ZeroconfAnnouncer& o, int p, Log l) : owner(o), port(p), log(std::move(l)) {}

    const AvahiPoll* api() const { return avahi_threaded_poll_get(poll); }

    void say(const std::string& line) const {
        if (log) log(line);
    }

    void say_absent(const std::string& why) {
        if (said_absent) return;
        said_absent = true;
        say("[ZEROCONF] Not announcing the lyrics page by name (" + why +
            "); tablets can still open its address. Trying again when Avahi is there.");
    }

    void connect_later(unsigned seconds) {
        timeval when{};
        avahi_elapse_time(&when, seconds * 1000, 0);
        if (reconnect != nullptr)
            api()->timeout_update(reconnect, &when);
        else
            reconnect = api()->timeout_new(api(), &when, &Avahi::on_reconnect, this);
    }

    // A client is made (and a dead one dropped) only here, never inside one
    // of its own callbacks.
    void connect() {
        if (client != nullptr) {
            avahi_client_free(client);  // frees its entry group too
            client = nullptr;
            group = nullptr;
        }
        int error = 0;
        // NO_FAIL: with the bus present but no daemon, the client waits for
        // the daemon to appear instead of failing.
        AvahiClient* made = avahi_client_new(api(), AVAHI_CLIENT_NO_FAIL, &Avahi::on_client, this, &error);
        if (made == nullptr) {
            // Its callbacks may have seen it before it was given up.
            client = nullptr;
            group = nullptr;
            say_absent(avahi_strerror(error));
            connect_later(RETRY_SECONDS);
            return;
        }
        client = made;
    }

    void client_changed(AvahiClient* c, AvahiClientState state) {
        client = c;  // the first call comes before avahi_client_new returns
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                said_absent = false;
                announce(c);
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The daemon is (re)choosing its host name: the old record
                // would point at a name that is no longer ours.
                if (group != nullptr) avahi_entry_group_reset(group);
                owner.set_announced("", "");
                break;
            case AVAHI_CLIENT_CONNECTING:
                say_absent("the Avahi daemon is not running");
                break;
            case AVAHI_CLIENT_FAILURE: {
                const int error = avahi_client_errno(c);
                owner.set_announced("", "");
                if (error == AVAHI_ERR_DISCONNECTED) {
                    say("[ZEROCONF] Lost the Avahi daemon; announcing again when it is back.");
                    said_absent = true;
                    connect_later(0);
                } else {
                    say_absent(avahi_strerror(error));
                    connect_later(RETRY_SECONDS);
                }
                break;
            }
        }
    }

    void announce(AvahiClient* c) {
        const char* host_name = avahi_client_get_host_name(c);
        const std::string now_host = host_name != nullptr ? host_name : "";
        if (name.empty() || now_host != host) name = NAME_PREFIX + now_host;
        host = now_host;
        if (group == nullptr) {
            group = avahi_entry_group_new(c, &Avahi::on_group, this);
            if (group == nullptr) {
                say("[ZEROCONF] Could not announce the lyrics page: " +
                    std::string(avahi_strerror(avahi_client_errno(c))));
                return;
            }
        }
        if (avahi_entry_group_is_empty(group)) add_service(group);
    }

    void add_service(AvahiEntryGroup* g) {
        for (;;) {
            const int result =
                avahi_entry_group_add_service(g, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                              name.c_str(), SERVICE_TYPE, nullptr, nullptr,
                                              static_cast<uint16_t>(port), nullptr);
            if (result == AVAHI_ERR_COLLISION) {
                take_alternative_name();
                avahi_entry_group_reset(g);
                continue;
            }
            if (result < 0 || avahi_entry_group_commit(g) < 0) {
                AvahiClient* c = avahi_entry_group_get_client(g);
                say("[ZEROCONF] Could not announce " + quoted(name) + ": " +
                    avahi_strerror(avahi_client_errno(c)));
            }
            return;
        }
    }

    void take_alternative_name() {
        char* other = avahi_alternative_service_name(name.c_str());
        if (other == nullptr) return;
        say("[ZEROCONF] " + quoted(name) + " is taken on the network; announcing as " + quoted(other) + ".");
        name = other;
        avahi_free(other);
    }

    void group_changed(AvahiEntryGroup* g, AvahiEntryGroupState state) {
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                owner.set_announced(name, host);
                say("[ZEROCONF] Announced " + quoted(name) + " (" + SERVICE_TYPE + ", port " + std::to_string(port) +
                    "): tablets can open http://" + host + ".local:" + std::to_string(port));
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:
                take_alternative_name();
                avahi_entry_group_reset(g);
                add_service(g);
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                owner.set_announced("", "");
                say("[ZEROCONF] Announcing " + quoted(name) +
                    " failed: " + avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(g))));
                break;
            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING:
                break;
        }
    }

    static void on_reconnect(AvahiTimeout* timeout, void* self) {
        auto* a = static_cast<Avahi*>(self);
        a->api()->timeout_update(timeout, nullptr);  // off until needed again
        a->connect();
    }
    static void on_client(AvahiClient* c, AvahiClientState state, void* self) {
        static_cast<Avahi*>(self)->client_changed(c, state);
    }
    static void on_group(AvahiEntryGroup* g, AvahiEntryGroupState state, void* self) {
        static_cast<Avahi*>(self)->group_changed(g, state);
    }
};

ZeroconfAnnouncer::ZeroconfAnnouncer(int port, Log log) : avahi_(std::make_unique<Avahi>(*this, port, std::move(log))) {
    avahi_->poll = avahi_threaded_poll_new();
    if (avahi_->poll == nullptr) {
        avahi_->say("[ZEROCONF] Could not start announcing the lyrics page.");
        return;
    }
    // The first connection is made on the poll thread too: asking the bus
    // may block, and this constructor runs on the GUI thread.
    avahi_->connect_later(0);
    if (avahi_threaded_poll_start(avahi_->poll) < 0) avahi_->say("[ZEROCONF] Could not start announcing the lyrics page.");
}

ZeroconfAnnouncer::~ZeroconfAnnouncer() {
    if (avahi_->poll == nullptr) return;
    avahi_threaded_poll_stop(avahi_->poll);
    // Closing the connection makes the daemon withdraw the service.
    if (avahi_->client != nullptr) avahi_client_free(avahi_->client);
    if (avahi_->reconnect != nullptr) avahi_->api()->timeout_free(avahi_->reconnect);
    avahi_threaded_poll_free(avahi_->poll);
}

std::string ZeroconfAnnouncer::announced_name() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return announced_name_;
}

std::string ZeroconfAnnouncer::host_name() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return host_name_;
}

void ZeroconfAnnouncer::set_announced(const std::string& name, const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    announced_name_ = name;
    host_name_ = host;
}

}  // namespace tolvo
