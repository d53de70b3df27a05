// Every OPC GUID that orvane/opc.h names, against its published text form.
// The IIDs of the declared interfaces come from widl (on Windows through the
// orvane_opc_uuid library that Orvane::orvane links, on Linux inline in the
// header), the others from opc.h itself; this program links only what a
// client links, so it also shows that each name resolves without extra work.
#include <gtest/gtest.h>

#include <cstdio>
#include <iterator>
#include <string>

#include "orvane/opc.h"

namespace {

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case, as the GUIDs are published.
std::string TextOf(const GUID& guid) {
  // The text is 38 characters long: two braces, four hyphens and 32 hex digits. The 39th byte
  // holds the terminating null, so a shorter buffer would make snprintf drop the closing brace.
  char text[39];
  // Zero padding keeps every group at full width: the byte 0x00 in Data4 must print as 00, or
  // 0020AFD8ADB3 would come out short. Data1 is cast because its type is unsigned long on Windows
  // while %X takes an unsigned int; the 16-bit and 8-bit members are promoted to int on their own.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// One row of a table: the label for failures, the GUID under test and the text it must have.
struct GuidCase {
  const char* name;
  // Binding a reference uses the GUID object itself, so a name that is declared but defined
  // nowhere stops the program from linking.
  const GUID& guid;
  // Compared character by character with the result of TextOf, so it needs the braces and
  // upper-case digits.
  const char* published;
};

// Checks the half-open range from begin to end. EXPECT_EQ lets the loop go on after a mismatch, so
// one run reports every wrong GUID in the table, each with its name.
void ExpectPublished(const GuidCase* begin, const GuidCase* end) {
  for (const GuidCase* c = begin; c != end; ++c) EXPECT_EQ(TextOf(c->guid), c->published) << c->name;
}

// Builds the label from the same token that names the GUID, so the two cannot drift apart. The
// values fill GuidCase in the order of its fields.
#define ORV_GUID(name, text) \
  GuidCase {                 \
#name, name, text        \
  }

TEST(OpcIdentifiers, DeclaredInterfacesHaveThePublishedIids) {
  const GuidCase cases[] = {
      ORV_GUID(IID_IOPCServer, "{39C13A4D-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCServerPublicGroups, "{39C13A4E-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCBrowseServerAddressSpace, "{39C13A4F-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCGroupStateMgt, "{39C13A50-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCPublicGroupStateMgt, "{39C13A51-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCSyncIO, "{39C13A52-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCAsyncIO, "{39C13A53-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCItemMgt, "{39C13A54-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IEnumOPCItemAttributes, "{39C13A55-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCDataCallback, "{39C13A70-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCAsyncIO2, "{39C13A71-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCItemProperties, "{39C13A72-011E-11D0-9675-0020AFD8ADB3}"),
      ORV_GUID(IID_IOPCItemDeadbandMgt, "{5946DA93-8B39-4EC8-AB3D-AA73DF5BC86F}"),
      ORV_GUID(IID_IOPCItemSamplingMgt, "{3E22D313-F08B-41A5-86C8-95E95CB49FFC}"),
      ORV_GUID(IID_IOPCBrowse, "{39227004-A18F-4B57-8B0A-5235670F4468}"),
      ORV_GUID(IID_IOPCItemIO, "{85C0B427-2893-4CBC-BD78-E5FC5146F08F}"),
      ORV_GUID(IID_IOPCSyncIO2, "{730F5F0F-55B1-4C81-9E18-FF8A0904E1FA}"),
      ORV_GUID(IID_IOPCAsyncIO3, "{0967B97B-36EF-423E-B6F8-6BFF1E40D39D}"),
      ORV_GUID(IID_IOPCGroupStateMgt2, "{8E368666-D72E-4F78-87ED-647611C61C9F}"),
      ORV_GUID(IID_IOPCCommon, "{F31DFDE2-07B6-11D2-B2D8-0060083BA1FB}"),
      ORV_GUID(IID_IOPCShutdown, "{F31DFDE1-07B6-11D2-B2D8-0060083BA1FB}"),
      ORV_GUID(IID_IOPCEventServer, "{65168851-5783-11D1-84A0-00608CB8A7E9}"),
      ORV_GUID(IID_IOPCEventSubscriptionMgt, "{65168855-5783-11D1-84A0-00608CB8A7E9}"),
      ORV_GUID(IID_IOPCEventAreaBrowser, "{65168857-5783-11D1-84A0-00608CB8A7E9}"),
      ORV_GUID(IID_IOPCEventSink, "{6516885F-5783-11D1-84A0-00608CB8A7E9}"),
  };
  ExpectPublished(std::begin(cases), std::end(cases));
}

TEST(OpcIdentifiers, ComponentCategoriesAreThePublishedOnes) {
  // COM clients look up installed servers by category, so a wrong digit here would hide servers
  // rather than fail a call. The Data Access 1.0 and 2.0 ids differ only in 63D5F430 against
  // 63D5F432.
  const GuidCase cases[] = {
      ORV_GUID(CATID_OPCDAServer10, "{63D5F430-CFE4-11D1-B2C8-0060083BA1FB}"),
      ORV_GUID(CATID_OPCDAServer20, "{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}"),
      ORV_GUID(CATID_OPCDAServer30, "{CC603642-66D7-48F1-B69A-B625E73652D7}"),
      ORV_GUID(CATID_OPCAEServer10, "{58E13251-AC87-11D1-84D5-00608CB8A7E9}"),
      ORV_GUID(CATID_XMLDAServer10, "{3098EDA4-A006-48B2-A27F-247453959408}"),
  };
  ExpectPublished(std::begin(cases), std::end(cases));
}

TEST(OpcIdentifiers, OtherOpcGuidsAreThePublishedOnes) {
  const GuidCase cases[] = {
      ORV_GUID(IID_IOPCEventServer2, "{71BBE88E-9564-4BCD-BCFC-71C558D94F2D}"),
      ORV_GUID(IID_IOPCEventSubscriptionMgt2, "{94C955DC-3684-4CCB-AFAB-F898CE19AAC3}"),
      ORV_GUID(IID_IOPCServerList, "{13486D50-4821-11D2-A494-3CB306C10000}"),
      ORV_GUID(IID_IOPCServerList2, "{9DD0B56C-AD9E-43EE-8305-487F3188BF7A}"),
      ORV_GUID(IID_IOPCEnumGUID, "{55C382C8-21C7-4E88-96C1-BECFB1E3F483}"),
      ORV_GUID(LIBID_OPCDA, "{B28EEDB2-AC6F-11D1-84D5-00608CB8A7E9}"),
      ORV_GUID(LIBID_OPCDA30, "{3B540B51-0378-4551-ADCC-EA9B104302BF}"),
      ORV_GUID(LIBID_OPCCOMN, "{B28EEDB1-AC6F-11D1-84D5-00608CB8A7E9}"),
      ORV_GUID(LIBID_OPC_AE, "{65168844-5783-11D1-84A0-00608CB8A7E9}"),
  };
  ExpectPublished(std::begin(cases), std::end(cases));
}

#undef ORV_GUID

}  // namespace
