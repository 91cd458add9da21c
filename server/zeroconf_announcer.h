#pragma once
// Announces the lyrics page on the local network by multicast DNS, as an
// `_http._tcp` service named "Tolvo lyrics on <host>", through the Avahi
// daemon, so that tablets find the page without anyone typing an address.
//
// Announcing is a courtesy: without a D-Bus system bus or an Avahi daemon the
// page is still served and its address still works. The announcer says so
// once in the log and keeps trying; when the daemon appears (or comes back
// after a restart) the page is announced then. A name already taken on the
// network is replaced by Avahi's alternative ("… #2").
//
// Thread: construct and destroy on one thread (the GUI thread in the
// program); neither blocks on the daemon. All talk with Avahi happens on the
// announcer's own poll thread. `announced_name` and `host_name` may be called
// from any thread.

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tolvo {

class ZeroconfAnnouncer {
public:
    using Log = std::function<void(const std::string&)>;

    static constexpr const char* SERVICE_TYPE = "_http._tcp";
    static constexpr const char* NAME_PREFIX = "Tolvo lyrics on ";

    // Starts announcing `port`; `log` receives the diagnostic lines (from the
    // poll thread).
    ZeroconfAnnouncer(int port, Log log);
    // Withdraws the announcement and ends the poll thread.
    ~ZeroconfAnnouncer();

    ZeroconfAnnouncer(const ZeroconfAnnouncer&) = delete;
    ZeroconfAnnouncer& operator=(const ZeroconfAnnouncer&) = delete;

    // The name the network knows the page by once the daemon confirmed it;
    // "" while nothing is announced.
    std::string announced_name() const;
    // The daemon's host name (tablets open http://<it>.local:<port>); "" while
    // no daemon answers.
    std::string host_name() const;

private:
    struct Avahi;  // the Avahi objects, touched only on the poll thread

    void set_announced(const std::string& name, const std::string& host);

    mutable std::mutex mutex_;  // guards the two names below
    std::string announced_name_;
    std::string host_name_;
    std::unique_ptr<Avahi> avahi_;
};

}  // namespace tolvo
