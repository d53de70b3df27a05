// The launch and access permissions an AppID carries (its LaunchPermission
// and AccessPermission values): self-relative security descriptors, built
// byte by byte so that both builds write the same values and the Linux
// registry stores them like any other binary value.
//
// Both admit the local administrators, the interactive (locally logged-on)
// users and the local system account, and nobody else: in SDDL
//   launch  O:BAG:BAD:(A;;CCDCSW;;;BA)(A;;CCDCSW;;;IU)(A;;CCDCSW;;;SY)
//   access  O:BAG:BAD:(A;;CCDC;;;BA)(A;;CCDC;;;IU)(A;;CCDC;;;SY)
// Launching needs the local execute and activate rights; access needs only
// the local execute right (activation is not checked there). No remote
// right is granted: docs/permissions.md says how an administrator admits a
// named remote account.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "orvane/platform.h"

namespace orv {

// The COM rights of an access-control entry in a COM security descriptor.
constexpr DWORD kComRightExecute = 0x1;
constexpr DWORD kComRightExecuteLocal = 0x2;
constexpr DWORD kComRightExecuteRemote = 0x4;
constexpr DWORD kComRightActivateLocal = 0x8;
constexpr DWORD kComRightActivateRemote = 0x10;

constexpr DWORD kLocalLaunchRights = kComRightExecute | kComRightExecuteLocal | kComRightActivateLocal;
constexpr DWORD kLocalAccessRights = kComRightExecute | kComRightExecuteLocal;

namespace com_permissions {

// A well-known SID of the NT authority (S-1-5-...).
struct NtSid {
  uint8_t subAuthorityCount;
  uint32_t subAuthorities[2];
};
constexpr NtSid kAdministrators{2, {32, 544}};  // S-1-5-32-544, BUILTIN\Administrators (BA)
constexpr NtSid kInteractive{1, {4, 0}};        // S-1-5-4, NT AUTHORITY\INTERACTIVE (IU)
constexpr NtSid kLocalSystem{1, {18, 0}};       // S-1-5-18, NT AUTHORITY\SYSTEM (SY)

inline void Put16(std::vector<BYTE>& out, uint32_t value) {
  out.push_back(static_cast<BYTE>(value & 0xFF));
  out.push_back(static_cast<BYTE>((value >> 8) & 0xFF));
}
inline void Put32(std::vector<BYTE>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

inline size_t SidSize(const NtSid& sid) {
  return 8 + 4 * sid.subAuthorityCount;
}

// Revision 1, the sub-authority count, the 48-bit authority (5, big-endian),
// then the sub-authorities, little-endian.
inline void PutSid(std::vector<BYTE>& out, const NtSid& sid) {
  out.push_back(1);
  out.push_back(sid.subAuthorityCount);
  for (BYTE b : {0, 0, 0, 0, 0, 5}) out.push_back(b);
  for (uint8_t i = 0; i < sid.subAuthorityCount; ++i) Put32(out, sid.subAuthorities[i]);
}

}  // namespace com_permissions

// Owner and group Administrators, and a DACL of one access-allowed entry
// with `rights` for each of Administrators, Interactive and System.
inline std::vector<BYTE> LocalComPermissions(DWORD rights) {
  using namespace com_permissions;
  const NtSid trustees[] = {kAdministrators, kInteractive, kLocalSystem};
  constexpr uint32_t kHeaderSize = 20;
  constexpr uint16_t kSelfRelative = 0x8000, kDaclPresent = 0x0004;
  const uint32_t ownerSize = static_cast<uint32_t>(SidSize(kAdministrators));
  std::vector<BYTE> out;
  out.push_back(1);  // revision
  out.push_back(0);
  Put16(out, kSelfRelative | kDaclPresent);
  Put32(out, kHeaderSize);              // owner
  Put32(out, kHeaderSize + ownerSize);  // group
  Put32(out, 0);                        // no SACL
  Put32(out, kHeaderSize + 2 * ownerSize);
  PutSid(out, kAdministrators);
  PutSid(out, kAdministrators);
  const size_t aclAt = out.size();
  out.push_back(2);  // ACL revision
  out.push_back(0);
  Put16(out, 0);  // ACL size, set below
  Put16(out, static_cast<uint32_t>(std::size(trustees)));
  Put16(out, 0);
  for (const NtSid& sid : trustees) {
    out.push_back(0);  // ACCESS_ALLOWED_ACE_TYPE
    out.push_back(0);  // no inheritance flags
    Put16(out, static_cast<uint32_t>(8 + SidSize(sid)));
    Put32(out, rights);
    PutSid(out, sid);
  }
  const size_t aclSize = out.size() - aclAt;
  out[aclAt + 2] = static_cast<BYTE>(aclSize & 0xFF);
  out[aclAt + 3] = static_cast<BYTE>(aclSize >> 8);
  return out;
}

}  // namespace orv
