// The XML reader on a fixture document, on malformed documents and on entity tricks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/common_api.h"

namespace {

struct DocFree {
  void operator()(JEV_XML_NODE_S *p) const { JEV_XML_FreeDoc(p); }
};
using UniqueDoc = std::unique_ptr<JEV_XML_NODE_S, DocFree>;

std::string Fixture() {
  const char *pcRoot = std::getenv("LUMORA_SOURCE_DIR");
  const std::string root = pcRoot != nullptr ? pcRoot : ".";
  std::ifstream in(root + "/tests/common/data/save_share_policy.xml");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class XmlFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = Fixture();
    ASSERT_FALSE(text.empty()) << "fixture not found; is LUMORA_SOURCE_DIR set?";
    JEV_XML_NODE_S *pDoc = nullptr;
    ASSERT_EQ(JEV_XML_Parse(text.c_str(), &pDoc), JEV_XML_OK);
    m_doc.reset(pDoc);
  }
  // The value at a path, or "<code>" when the lookup fails, or "<null>" without a value.
  std::string ValueAt(const char *pcUrl) const {
    JEV_XML_NODE_S *pNode = nullptr;
    const uint32_t uiRet = JEV_XML_GetNodeByUrl(m_doc.get(), pcUrl, &pNode);
    if (uiRet != JEV_XML_OK) return "<" + std::to_string(uiRet) + ">";
    const char *pcValue = nullptr;
    EXPECT_EQ(JEV_XML_GetNodeValue(pNode, nullptr, nullptr, nullptr, &pcValue), JEV_XML_OK);
    return pcValue != nullptr ? pcValue : "<null>";
  }
  UniqueDoc m_doc;
};

struct PathCase {
  const char *pszName;
  const char *pcUrl;
  std::string expected;
};
const std::string kNotFound = "<" + std::to_string(JEV_XML_ERR_NOT_FOUND) + ">";
const std::string kBadPath = "<" + std::to_string(JEV_XML_ERR_PARAM) + ">";
const PathCase kPathCases[] = {
    {"TrimmedNumber", "GlobalCfgItem.SharePolicy.eShareQuaity", "2"},
    {"Flag", "GlobalCfgItem.SharePolicy.bIsShareAudio", "0"},
    {"EmptyElementHasNoValue", "GlobalCfgItem.SharePolicy.Empty", "<null>"},
    {"ParentWithOnlySpaceHasNoValue", "GlobalCfgItem.SharePolicy", "<null>"},
    {"DeepAndEscaped", "GlobalCfgItem.SharePolicy.Nested.Level1.Level2", "deep & escaped <ok>"},
    {"FirstOfSiblings", "GlobalCfgItem.SharePolicy.Dup", "first"},
    {"PrefixedName", "GlobalCfgItem.Extra", "prefixed"},
    {"MissingLeaf", "GlobalCfgItem.SharePolicy.bIsShareVideo", kNotFound},
    {"MissingRoot", "Other.SharePolicy", kNotFound},
    {"PathPastALeaf", "GlobalCfgItem.SharePolicy.bIsShareAudio.More", kNotFound},
    {"CaseMatters", "globalcfgitem.SharePolicy", kNotFound},
    {"EmptyPath", "", kBadPath},
    {"EmptyStep", "GlobalCfgItem..SharePolicy", kBadPath},
    {"TrailingDot", "GlobalCfgItem.", kBadPath},
};
class XmlPaths : public XmlFixture, public ::testing::WithParamInterface<PathCase> {};

TEST_P(XmlPaths, FindsValueOrReportsCode) {
  EXPECT_EQ(ValueAt(GetParam().pcUrl), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, XmlPaths, ::testing::ValuesIn(kPathCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST_F(XmlFixture, NodeValueReportsTypeNameAndPrefix) {
  JEV_XML_NODE_S *pNode = nullptr;
  ASSERT_EQ(JEV_XML_GetNodeByUrl(m_doc.get(), "GlobalCfgItem.Extra", &pNode), JEV_XML_OK);
  uint32_t uiType = 99;
  const char *pcName = nullptr, *pcPrefix = nullptr;
  ASSERT_EQ(JEV_XML_GetNodeValue(pNode, &uiType, &pcName, &pcPrefix, nullptr), JEV_XML_OK);
  EXPECT_EQ(uiType, JEV_XML_NODE_ELEMENT);
  EXPECT_STREQ(pcName, "Extra");
  EXPECT_STREQ(pcPrefix, "cfg");

  // A lookup can start from any node.
  JEV_XML_NODE_S *pPolicy = nullptr, *pLeaf = nullptr;
  ASSERT_EQ(JEV_XML_GetNodeByUrl(m_doc.get(), "GlobalCfgItem.SharePolicy", &pPolicy), JEV_XML_OK);
  ASSERT_EQ(JEV_XML_GetNodeByUrl(pPolicy, "Nested.Level1", &pLeaf), JEV_XML_OK);
  ASSERT_EQ(JEV_XML_GetNodeValue(pLeaf, nullptr, &pcName, &pcPrefix, nullptr), JEV_XML_OK);
  EXPECT_STREQ(pcName, "Level1");
  EXPECT_EQ(pcPrefix, nullptr);

  ASSERT_EQ(JEV_XML_GetNodeValue(m_doc.get(), &uiType, nullptr, nullptr, nullptr), JEV_XML_OK);
  EXPECT_EQ(uiType, JEV_XML_NODE_DOCUMENT);
  EXPECT_EQ(JEV_XML_GetNodeValue(nullptr, &uiType, nullptr, nullptr, nullptr), JEV_XML_ERR_PARAM);
  EXPECT_EQ(JEV_XML_GetNodeByUrl(nullptr, "a", &pNode), JEV_XML_ERR_PARAM);
  EXPECT_EQ(JEV_XML_GetNodeByUrl(m_doc.get(), nullptr, &pNode), JEV_XML_ERR_PARAM);
  EXPECT_EQ(JEV_XML_GetNodeByUrl(m_doc.get(), "a", nullptr), JEV_XML_ERR_PARAM);
}

struct ParseCase {
  const char *pszName;
  std::string text;
  uint32_t uiExpected;
};
std::string Nest(int iDepth) {
  std::string s;
  for (int i = 0; i < iDepth; ++i)
    s += "<a>";
  for (int i = 0; i < iDepth; ++i)
    s += "</a>";
  return s;
}
const ParseCase kParseCases[] = {
    {"Minimal", "<a/>", JEV_XML_OK},
    {"Empty", "", JEV_XML_ERR_SYNTAX},
    {"OnlySpace", "  \n", JEV_XML_ERR_SYNTAX},
    {"Unclosed", "<a><b></a>", JEV_XML_ERR_SYNTAX},
    {"Truncated", "<GlobalCfgItem><SharePolicy>", JEV_XML_ERR_SYNTAX},
    {"TwoRoots", "<a/><b/>", JEV_XML_ERR_SYNTAX},
    {"TextOutsideRoot", "<a/>junk", JEV_XML_ERR_SYNTAX},
    {"UndefinedEntity", "<a>&nope;</a>", JEV_XML_ERR_SYNTAX},
    {"InternalEntity", "<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", JEV_XML_ERR_REFUSED},
    {"BillionLaughs",
     "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY l2 \"&l;&l;&l;&l;&l;&l;&l;&l;\">]><a>&l2;</a>",
     JEV_XML_ERR_REFUSED},
    {"ExternalEntity", "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>&x;</a>",
     JEV_XML_ERR_REFUSED},
    // An external DTD is never fetched (no handler loads it); the document itself is fine.
    {"ExternalDtdIgnored", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:1/x.dtd\"><a>ok</a>", JEV_XML_OK},
    {"DoctypeWithoutEntities", "<!DOCTYPE a [<!ELEMENT a ANY>]><a>ok</a>", JEV_XML_OK},
    {"DepthAtLimit", Nest(JEV_XML_MAX_DEPTH), JEV_XML_OK},
    {"DepthPastLimit", Nest(JEV_XML_MAX_DEPTH + 1), JEV_XML_ERR_LIMIT},
};
class XmlParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(XmlParse, ReturnsExpectedCode) {
  JEV_XML_NODE_S *pDoc = reinterpret_cast<JEV_XML_NODE_S *>(this);  // must stay untouched on error
  const uint32_t uiRet = JEV_XML_Parse(GetParam().text.c_str(), &pDoc);
  EXPECT_EQ(uiRet, GetParam().uiExpected);
  if (uiRet == JEV_XML_OK) {
    EXPECT_NE(pDoc, nullptr);
    JEV_XML_FreeDoc(pDoc);
  } else {
    EXPECT_EQ(pDoc, reinterpret_cast<JEV_XML_NODE_S *>(this));
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, XmlParse, ::testing::ValuesIn(kParseCases),
                         [](const auto &info) { return std::string(info.param.pszName); });

TEST(XmlParseArgs, RefusesNullArguments) {
  JEV_XML_NODE_S *pDoc = nullptr;
  EXPECT_EQ(JEV_XML_Parse(nullptr, &pDoc), JEV_XML_ERR_PARAM);
  EXPECT_EQ(JEV_XML_Parse("<a/>", nullptr), JEV_XML_ERR_PARAM);
  JEV_XML_FreeDoc(nullptr);  // ignored
}

}  // namespace
