#pragma once
// Tests run as root on CI machines. Every process a test starts (cores, the program) loses
// CAP_NET_ADMIN, so no TUN device or route can ever change the network the tests run in; tests
// that need one build network namespaces of their own.

#ifdef __linux__
#include <linux/capability.h>
#include <sys/prctl.h>
#endif

namespace quorvane::test {

inline void dropNetworkAdminForChildren()
{
#ifdef __linux__
    ::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0);
#endif
}

} // namespace quorvane::test
