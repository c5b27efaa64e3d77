// Local decoding of projection codes, password texts, address texts and the local address list.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projection/projection_internal.h"

namespace {

struct DecodeCase {
  const char *pcName;
  const char *pcCode;
  std::vector<std::string> localIps;
  uint32_t uiRet;
  std::vector<std::string> addresses;
  const char *pcPassword;
};

class ProjectionCodeDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ProjectionCodeDecodeTest, DecodesOrRefuses) {
  const DecodeCase &tc = GetParam();
  char aacLocal[LUMORA_MAX_ADDR_NUM][PROJECTION_IP_TEXT_LEN] = {};
  for (size_t i = 0; i < tc.localIps.size(); ++i) {
    std::strncpy(aacLocal[i], tc.localIps[i].c_str(), PROJECTION_IP_TEXT_LEN - 1);
  }
  LumoraDiscoverResult stResult{};
  std::memset(&stResult, 0x5A, sizeof(stResult));  // everything must be written on success
  ASSERT_EQ(tc.uiRet, ProjectionCodeDecode(tc.pcCode, aacLocal,
                                           static_cast<uint32_t>(tc.localIps.size()), &stResult));
  if (tc.uiRet != PROJECTION_E_OK) return;
  ASSERT_EQ(tc.addresses.size(), stResult.addressNum);
  for (size_t i = 0; i < tc.addresses.size(); ++i)
    EXPECT_STREQ(tc.addresses[i].c_str(), stResult.address[i]);
  for (size_t i = tc.addresses.size(); i < LUMORA_MAX_ADDR_NUM; ++i)
    EXPECT_EQ('\0', stResult.address[i][0]);
  EXPECT_STREQ(tc.pcPassword, stResult.password);
  EXPECT_EQ(0u, stResult.uiResultCode);
}

// 97018922 = 5 << 24 | 200 << 16 | 100 << 8 | 42; 99999999 = 5 << 24 | 245 << 16 | 224 << 8 | 255.
INSTANTIATE_TEST_SUITE_P(
    Codes, ProjectionCodeDecodeTest,
    ::testing::Values(
        DecodeCase{"DigitsOneLocal", "97018922", {"10.1.2.3"}, 0, {"10.42.100.200"}, "101"},
        DecodeCase{"DigitsTwoLocalsInOrder",
                   "97018922",
                   {"10.1.2.3", "172.16.0.9"},
                   0,
                   {"10.42.100.200", "172.42.100.200"},
                   "101"},
        DecodeCase{"DigitsNoLocal", "97018922", {}, 0, {}, "101"},
        DecodeCase{"DigitsZero", "00000000", {"192.168.1.5"}, 0, {"192.0.0.0"}, "000"},
        DecodeCase{"DigitsLargest", "99999999", {"192.168.0.2"}, 0, {"192.255.224.245"}, "101"},
        DecodeCase{"DigitsEightLocals",
                   "00000001",
                   {"1.0.0.1", "2.0.0.1", "3.0.0.1", "4.0.0.1", "5.0.0.1", "6.0.0.1", "7.0.0.1",
                    "8.0.0.1"},
                   0,
                   {"1.1.0.0", "2.1.0.0", "3.1.0.0", "4.1.0.0", "5.1.0.0", "6.1.0.0", "7.1.0.0",
                    "8.1.0.0"},
                   "000"},
        DecodeCase{"LettersSmallest", "AAAAAAAA", {}, 0, {"0.0.0.0"}, "000000"},
        DecodeCase{"LettersBit32", "BAAAAAAA", {}, 0, {"128.178.187.222"}, "000001"},
        DecodeCase{"LettersLargest", "ZZZZZZZZ", {}, 0, {"255.32.16.159"}, "110000"},
        DecodeCase{"SevenDigits", "1234567", {}, PROJECTION_E_CODE_MALFORMED, {}, ""},
        DecodeCase{"NineDigits", "123456789", {}, PROJECTION_E_CODE_MALFORMED, {}, ""},
        DecodeCase{"Mixed", "1234ABCD", {}, PROJECTION_E_CODE_MALFORMED, {}, ""},
        DecodeCase{"LowerCase", "abcdefgh", {}, PROJECTION_E_CODE_MALFORMED, {}, ""},
        DecodeCase{"Blank", "1234 678", {}, PROJECTION_E_CODE_MALFORMED, {}, ""},
        DecodeCase{"SixDigits", "123456", {}, PROJECTION_E_CODE_MALFORMED, {}, ""},
        DecodeCase{"SixLetters", "ABCDEF", {}, PROJECTION_E_CODE_MALFORMED, {}, ""},
        DecodeCase{"Empty", "", {}, PROJECTION_E_CODE_MALFORMED, {}, ""}),
    [](const ::testing::TestParamInfo<DecodeCase> &info) { return info.param.pcName; });

TEST(ProjectionCodeDecode, NullArgumentsAreRefused) {
  LumoraDiscoverResult stResult{};
  EXPECT_EQ(PROJECTION_E_FAILED, ProjectionCodeDecode(nullptr, nullptr, 0, &stResult));
  EXPECT_EQ(PROJECTION_E_FAILED, ProjectionCodeDecode("ABCDEFGH", nullptr, 0, nullptr));
  // The 8-digit form without a list yields no address but still a password.
  ASSERT_EQ(PROJECTION_E_OK, ProjectionCodeDecode("97018922", nullptr, 3, &stResult));
  EXPECT_EQ(0u, stResult.addressNum);
  EXPECT_STREQ("101", stResult.password);
}

struct PasswordCase {
  uint64_t ulValue;
  uint32_t uiWidth;
  const char *pcText;
};

class PasswordTextTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordTextTest, MostSignificantDigitFirstPaddedToWidth) {
  char acText[LUMORA_DISCOVER_PASSWORD_LEN] = {};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionCodePasswordText(GetParam().ulValue, GetParam().uiWidth,
                                                        acText, sizeof(acText)));
  EXPECT_STREQ(GetParam().pcText, acText);
}

INSTANTIATE_TEST_SUITE_P(Values, PasswordTextTest,
                         ::testing::Values(PasswordCase{0, 3, "000"}, PasswordCase{1, 3, "001"},
                                           PasswordCase{5, 3, "101"}, PasswordCase{7, 3, "111"},
                                           PasswordCase{0, 6, "000000"},
                                           PasswordCase{1, 6, "000001"},
                                           PasswordCase{48, 6, "110000"},
                                           PasswordCase{63, 6, "111111"},
                                           // a value wider than the width loses no digit
                                           PasswordCase{8, 3, "1000"}));

TEST(PasswordText, TooSmallBufferIsRefusedAndLeftEmpty) {
  char acText[3] = {'x', 'x', 'x'};
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR,
            ProjectionCodePasswordText(5, 3, acText, sizeof(acText)));
  EXPECT_EQ('\0', acText[0]);
  EXPECT_EQ(PROJECTION_E_ERROR_PARAM_ERROR, ProjectionCodePasswordText(5, 3, nullptr, 8));
}

TEST(AddressText, LowestByteFirst) {
  char acText[PROJECTION_IP_TEXT_LEN] = {};
  EXPECT_STREQ("127.0.0.1", LongIp2StringIp(0x0100007Fu, acText, sizeof(acText)));
  EXPECT_STREQ("255.255.255.255", LongIp2StringIp(0xFFFFFFFFu, acText, sizeof(acText)));
  EXPECT_STREQ("0.1.2.3", LongIp2StringIp(0x03020100u, acText, sizeof(acText)));
  char acSmall[8] = {};
  EXPECT_STREQ("", LongIp2StringIp(0xFFFFFFFFu, acSmall, sizeof(acSmall)));
}

// A synthetic interface list for the address collection.
class InterfaceList {
 public:
  void Add(const char *pcName, int iFamily, const char *pcAddr, bool bNetmask) {
    auto entry = std::make_unique<Entry>();
    entry->name = pcName;
    entry->stIf.ifa_name = const_cast<char *>(entry->name.c_str());
    if (iFamily == AF_INET) {
      entry->addr4.sin_family = AF_INET;
      inet_pton(AF_INET, pcAddr, &entry->addr4.sin_addr);
      entry->mask4.sin_family = AF_INET;
      entry->stIf.ifa_addr = reinterpret_cast<sockaddr *>(&entry->addr4);
    } else {
      entry->addr6.sin6_family = AF_INET6;
      inet_pton(AF_INET6, pcAddr, &entry->addr6.sin6_addr);
      entry->stIf.ifa_addr = reinterpret_cast<sockaddr *>(&entry->addr6);
    }
    entry->stIf.ifa_netmask = bNetmask ? reinterpret_cast<sockaddr *>(&entry->mask4) : nullptr;
    if (!m_entries.empty()) m_entries.back()->stIf.ifa_next = &entry->stIf;
    m_entries.push_back(std::move(entry));
  }
  const ifaddrs *Head() const { return m_entries.empty() ? nullptr : &m_entries.front()->stIf; }

 private:
  struct Entry {
    ifaddrs stIf{};
    std::string name;
    sockaddr_in addr4{};
    sockaddr_in mask4{};
    sockaddr_in6 addr6{};
  };
  std::vector<std::unique_ptr<Entry>> m_entries;
};

TEST(LocalAddresses, IPv4WithNetmaskInListOrderWithoutLoopback) {
  InterfaceList list;
  list.Add("lo", AF_INET, "127.0.0.1", true);
  list.Add("eth0", AF_INET, "10.0.0.5", true);
  list.Add("tun0", AF_INET, "10.8.0.1", false);  // no netmask: not taken
  list.Add("eth0", AF_INET6, "fe80::1", true);
  list.Add("wlan0", AF_INET, "192.168.1.20", true);
  char aacList[LUMORA_MAX_ADDR_NUM][PROJECTION_IP_TEXT_LEN] = {};
  ASSERT_EQ(2u, ProjectionClientCollectIpv4(list.Head(), aacList, LUMORA_MAX_ADDR_NUM));
  EXPECT_STREQ("10.0.0.5", aacList[0]);
  EXPECT_STREQ("192.168.1.20", aacList[1]);
  char aacOne[1][PROJECTION_IP_TEXT_LEN] = {};
  EXPECT_EQ(1u, ProjectionClientCollectIpv4(list.Head(), aacOne, 1));
  EXPECT_STREQ("10.0.0.5", aacOne[0]);
  EXPECT_EQ(0u, ProjectionClientCollectIpv4(nullptr, aacList, LUMORA_MAX_ADDR_NUM));

  // The collected list feeds the 8-digit form: two candidates, in interface order.
  LumoraDiscoverResult stResult{};
  ASSERT_EQ(PROJECTION_E_OK, ProjectionCodeDecode("97018922", aacList, 2, &stResult));
  ASSERT_EQ(2u, stResult.addressNum);
  EXPECT_STREQ("10.42.100.200", stResult.address[0]);
  EXPECT_STREQ("192.42.100.200", stResult.address[1]);
}

// The system's list against an enumeration of its own: every IPv4 address with a netmask, in
// interface order, except loopback. The loopback interface every host has shows that the
// filtering was exercised, also on a host with no other address.
TEST(LocalAddresses, SystemListIsTheNonLoopbackIpv4AddressesInOrder) {
  ifaddrs *pstList = nullptr;
  ASSERT_EQ(0, getifaddrs(&pstList));
  std::vector<std::string> expected;
  bool bSawLoopback = false;
  for (const ifaddrs *pstIf = pstList; pstIf != nullptr; pstIf = pstIf->ifa_next) {
    if (pstIf->ifa_addr == nullptr || pstIf->ifa_netmask == nullptr ||
        pstIf->ifa_addr->sa_family != AF_INET) {
      continue;
    }
    char acText[INET_ADDRSTRLEN] = {};
    ASSERT_NE(nullptr,
              inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(pstIf->ifa_addr)->sin_addr,
                        acText, sizeof(acText)));
    if ((ntohl(reinterpret_cast<const sockaddr_in *>(pstIf->ifa_addr)->sin_addr.s_addr) >> 24) ==
        127) {
      bSawLoopback = true;
    } else if (expected.size() < LUMORA_MAX_ADDR_NUM) {
      expected.emplace_back(acText);
    }
  }
  freeifaddrs(pstList);
  if (!bSawLoopback) GTEST_FAIL() << "no IPv4 loopback interface on this host";
  char aacList[LUMORA_MAX_ADDR_NUM][PROJECTION_IP_TEXT_LEN] = {};
  const uint32_t uiCount = GetLocalIpList(aacList, LUMORA_MAX_ADDR_NUM);
  ASSERT_EQ(expected.size(), uiCount);
  for (uint32_t i = 0; i < uiCount; ++i) {
    EXPECT_EQ(expected[i], aacList[i]) << i;
  }
}

}  // namespace
