#pragma once
// The packet loop of the TUN inbound, on a thread of its own so packets never wait for the pipe
// and the pipe never waits for packets.
//
// TCP is terminated by the kernel's own stack: a connection a program opens through the device
// (source S:s, destination D:d) is rewritten to come from the peer address P of the device's
// subnet, on a port n chosen for that flow, to the core's listener L:l on the device's address;
// the kernel accepts it like any connection. Packets of the listener back to P:n are rewritten to
// come from D:d and go to S:s. originalFlow(n) tells the listener's owner where the program meant
// to go. UDP datagrams are handed to a callback, which answers with send().

#include "refcore/tun_packet.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace quorvane::refcore {

struct TunFamilyEndpoints {
    IpAddress local; // the device's address: the listener's, and the source programs use
    IpAddress peer; // the second address of the subnet: translated connections come from it
    std::uint16_t listenPort = 0;
};

class TunNat {
public:
    using Clock = std::chrono::steady_clock;

    // The port for a program's flow; a new one only for a connection's first SYN.
    std::optional<std::uint16_t> forward(const FlowKey &flow, std::uint8_t flags, Clock::time_point now);
    // The program's flow for a port the listener answers to.
    std::optional<FlowKey> reverse(std::uint8_t family, std::uint16_t port, std::uint8_t flags, Clock::time_point now);
    std::optional<FlowKey> lookup(std::uint8_t family, std::uint16_t port) const;
    // Forgets flows idle for long, or ended (FIN both ways or RST) a while ago.
    void expire(Clock::time_point now);
    std::size_t size() const;

private:
    struct Entry {
        FlowKey flow;
        Clock::time_point lastSeen;
        bool finForward = false;
        bool finReverse = false;
        bool reset = false;
        bool answered = false;
    };
    static std::uint32_t slot(std::uint8_t family, std::uint16_t port) { return (std::uint32_t(family) << 16) | port; }
    void note(Entry &entry, std::uint8_t flags, bool forwardDirection, Clock::time_point now);

    mutable std::mutex _mutex;
    std::unordered_map<FlowKey, std::uint16_t, FlowKeyHash> _byFlow;
    std::unordered_map<std::uint32_t, Entry> _byPort;
    std::uint16_t _nextPort = 0;
};

class TunEngine {
public:
    // Called on the engine thread for each UDP datagram.
    using UdpHandler = std::function<void(const FlowKey &flow, std::vector<std::uint8_t> payload)>;

    TunEngine(int fd, std::optional<TunFamilyEndpoints> v4, std::optional<TunFamilyEndpoints> v6, UdpHandler udp);
    ~TunEngine();
    TunEngine(const TunEngine &) = delete;
    TunEngine &operator=(const TunEngine &) = delete;

    bool start(std::string &error);
    void stop();

    std::optional<FlowKey> originalFlow(std::uint8_t family, std::uint16_t port) const
    {
        return _nat.lookup(family, port);
    }
    // Writes one packet to the device (any thread); false when the device refused it.
    bool send(const std::uint8_t *data, std::size_t size);

    // Translated TCP packets and datagrams dropped because no flow matched (for tests and logs).
    std::uint64_t unmatchedPackets() const { return _unmatched.load(); }

private:
    void run();
    void handle(std::uint8_t *data, std::size_t size, TunNat::Clock::time_point now);

    int _fd;
    std::optional<TunFamilyEndpoints> _v4;
    std::optional<TunFamilyEndpoints> _v6;
    UdpHandler _udp;
    TunNat _nat;
    int _wakeFd = -1;
    std::thread _thread;
    std::atomic<std::uint64_t> _unmatched {0};
};

} // namespace quorvane::refcore
