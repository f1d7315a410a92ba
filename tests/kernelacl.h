#pragma once

#include <QByteArray>

#include <initializer_list>

// An ACL in the kernel's form, the value of system.posix_acl_access or system.posix_acl_default: version 2,
// then one (tag, permissions, id) entry each, in tag order: owner 0x01, a user 0x02, the group 0x04, the mask
// 0x10, others 0x20.
struct AclEntry
{
    quint32 tag;
    quint32 permissions;
    quint32 id;
};
constexpr quint32 aclNoId = 0xFFFFFFFF; // for the entries that name nobody

inline QByteArray kernelAcl(std::initializer_list<AclEntry> entries)
{
    QByteArray acl;
    const auto put = [&acl](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            acl.append(char((value >> (8 * i)) & 0xFF));
    };
    put(2, 4);
    for (const AclEntry& entry : entries) {
        put(entry.tag, 2);
        put(entry.permissions, 2);
        put(entry.id, 4);
    }
    return acl;
}
