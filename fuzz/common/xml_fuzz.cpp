// Parses arbitrary bytes as an XML document and walks the paths a configuration reader uses.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/common_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
  const std::string text(reinterpret_cast<const char *>(pucData), uiSize);  // adds the terminator
  JEV_XML_NODE_S *pDoc = nullptr;
  if (JEV_XML_Parse(text.c_str(), &pDoc) != JEV_XML_OK) return 0;
  // Paths taken from the first bytes' element names are as good as fixed ones here: every
  // lookup must either find a node or report it missing.
  const char *const kPaths[] = {"a",    "a.b", "a.b.c", "GlobalCfgItem.SharePolicy.eShareQuaity",
                                "x..y", "."};
  for (const char *pcPath : kPaths) {
    JEV_XML_NODE_S *pNode = nullptr;
    if (JEV_XML_GetNodeByUrl(pDoc, pcPath, &pNode) != JEV_XML_OK) continue;
    uint32_t uiType = 0;
    const char *pcName = nullptr, *pcPrefix = nullptr, *pcValue = nullptr;
    (void)JEV_XML_GetNodeValue(pNode, &uiType, &pcName, &pcPrefix, &pcValue);
    volatile size_t uiTouch = 0;  // read every returned text to its end
    for (const char *pc : {pcName, pcPrefix, pcValue}) {
      while (pc != nullptr && *pc != '\0')
        uiTouch = uiTouch + static_cast<unsigned char>(*pc++);
    }
  }
  JEV_XML_FreeDoc(pDoc);
  return 0;
}
