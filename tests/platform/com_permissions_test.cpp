// The launch and access permissions written into an AppID: read back field
// by field as Windows lays a self-relative security descriptor out, and on
// Windows also converted to SDDL by the system itself.
#include "platform/com_permissions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <sddl.h>
#endif

namespace {

// Low byte first: the bytes 04 80 read as 0x8004. `at` throws when the index is past the end, so a
// descriptor that is cut short fails the test and is not read beyond its buffer.
uint32_t Read16(const std::vector<BYTE>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes.at(at) | (bytes.at(at + 1) << 8));
}
uint32_t Read32(const std::vector<BYTE>& bytes, size_t at) {
  return Read16(bytes, at) | (Read16(bytes, at + 2) << 16);
}

// "S-1-5-32-544" for the SID at `at`; its size in *size.
std::string SidText(const std::vector<BYTE>& bytes, size_t at, size_t* size) {
  const unsigned count = bytes.at(at + 1);
  uint64_t authority = 0;
  // The authority is stored high byte first, unlike the other numbers here: 00 00 00 00 00 05
  // gives 5.
  for (int i = 0; i < 6; ++i) authority = (authority << 8) | bytes.at(at + 2 + i);
  std::string text = "S-" + std::to_string(bytes.at(at)) + "-" + std::to_string(authority);
  // The sub-authorities start after the eight fixed bytes and take four bytes each, so
  // S-1-5-32-544, with two of them, is 16 bytes long.
  for (unsigned i = 0; i < count; ++i) text += "-" + std::to_string(Read32(bytes, at + 8 + 4 * i));
  *size = 8 + 4 * count;
  return text;
}

struct Entry {
  unsigned type;
  unsigned flags;
  uint32_t mask;
  std::string sid;
  bool operator==(const Entry& other) const {
    return type == other.type && flags == other.flags && mask == other.mask && sid == other.sid;
  }
};

struct Descriptor {
  std::string owner, group;
  bool selfRelative = false, daclPresent = false, saclPresent = false;
  std::vector<Entry> dacl;
};

Descriptor Decode(const std::vector<BYTE>& bytes) {
  Descriptor d;
  EXPECT_EQ(1, bytes.at(0)) << "revision";
  const uint32_t control = Read16(bytes, 2);
  d.selfRelative = (control & 0x8000) != 0;
  d.daclPresent = (control & 0x0004) != 0;
  // A SACL counts as present if either its control bit or its offset is set, so that a
  // half-written one is noticed too.
  d.saclPresent = (control & 0x0010) != 0 || Read32(bytes, 12) != 0;
  size_t size = 0;
  d.owner = SidText(bytes, Read32(bytes, 4), &size);
  d.group = SidText(bytes, Read32(bytes, 8), &size);
  // The header's offsets count from the start of the descriptor, so they serve directly as indexes
  // into bytes.
  const size_t acl = Read32(bytes, 16);
  EXPECT_EQ(2, bytes.at(acl)) << "ACL revision";
  const uint32_t aclSize = Read16(bytes, acl + 2);
  EXPECT_LE(acl + aclSize, bytes.size());
  size_t at = acl + 8;
  for (uint32_t i = 0, count = Read16(bytes, acl + 4); i < count; ++i) {
    const uint32_t entrySize = Read16(bytes, at + 2);
    Entry entry{bytes.at(at), bytes.at(at + 1), Read32(bytes, at + 4), SidText(bytes, at + 8, &size)};
    // An entry is eight bytes (type, flags, size, mask) and then its SID: 24 bytes for
    // S-1-5-32-544 and 20 for S-1-5-4.
    EXPECT_EQ(8 + size, entrySize) << entry.sid;
    d.dacl.push_back(entry);
    at += entrySize;
  }
  // With the three entries expected below this is 8 + 24 + 20 + 20 = 72 bytes.
  EXPECT_EQ(acl + aclSize, at) << "the ACL's size covers its entries exactly";
  return d;
}

// In SDDL, CC, DC and SW are the bits 1, 2 and 8, so CCDCSW is 0xB and CCDC is 0x3; mask and sddl
// have to be changed together.
const struct {
  const char* what;
  DWORD rights;
  uint32_t mask;
  const wchar_t* sddl;
} kPermissions[] = {
    {"launch", orv::kLocalLaunchRights, 0xB, L"O:BAG:BAD:(A;;CCDCSW;;;BA)(A;;CCDCSW;;;IU)(A;;CCDCSW;;;SY)"},
    {"access", orv::kLocalAccessRights, 0x3, L"O:BAG:BAD:(A;;CCDC;;;BA)(A;;CCDC;;;IU)(A;;CCDC;;;SY)"},
};

TEST(ComPermissions, AdmitLocalAdministratorsInteractiveUsersAndSystemOnly) {
  for (const auto& p : kPermissions) {
    SCOPED_TRACE(p.what);
    const Descriptor d = Decode(orv::LocalComPermissions(p.rights));
    EXPECT_TRUE(d.selfRelative);
    EXPECT_TRUE(d.daclPresent);
    EXPECT_FALSE(d.saclPresent);
    EXPECT_EQ("S-1-5-32-544", d.owner);
    EXPECT_EQ("S-1-5-32-544", d.group);
    // The vectors are compared in order, so the entries must come as administrators, interactive
    // users, system, which is also the BA, IU, SY of the SDDL text.
    const std::vector<Entry> expected = {
        {0, 0, p.mask, "S-1-5-32-544"}, {0, 0, p.mask, "S-1-5-4"}, {0, 0, p.mask, "S-1-5-18"}};
    EXPECT_EQ(expected, d.dacl);
    // Local rights only: no remote execution or activation for anyone.
    EXPECT_EQ(0u, p.mask & (orv::kComRightExecuteRemote | orv::kComRightActivateRemote));
  }
}

#ifdef _WIN32
TEST(ComPermissions, TheSystemReadsThemAsTheirSddl) {
  for (const auto& p : kPermissions) {
    SCOPED_TRACE(p.what);
    std::vector<BYTE> bytes = orv::LocalComPermissions(p.rights);
    // Fatal on failure, because the calls below need a valid descriptor.
    ASSERT_TRUE(IsValidSecurityDescriptor(bytes.data()));
    EXPECT_EQ(bytes.size(), GetSecurityDescriptorLength(bytes.data()));
    LPWSTR text = nullptr;
    ASSERT_TRUE(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        bytes.data(), SDDL_REVISION_1,
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr));
    EXPECT_EQ(std::wstring(p.sddl), std::wstring(text));
    // The system allocated the text, and LocalFree is the call that belongs to it.
    LocalFree(text);
  }
}
#endif

}  // namespace
