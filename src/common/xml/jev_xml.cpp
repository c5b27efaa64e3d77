// The XML reader: expat builds a small element tree that dotted paths walk.
#include "common/xml/jev_xml.h"

#include <expat.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

struct tagJEV_XML_NODE_S {
  uint32_t uiType = JEV_XML_NODE_ELEMENT;
  std::string name;    // without prefix
  std::string prefix;  // empty: none
  std::string text;    // the element's own character data, trimmed once the element ends
  std::vector<std::unique_ptr<tagJEV_XML_NODE_S>> children;
};

namespace {

enum class Stop { kNone, kRefused, kLimit, kNoMemory };

struct ParseState {
  XML_Parser parser = nullptr;
  std::vector<tagJEV_XML_NODE_S *> stack;  // the open elements; [0] is the document
  uint32_t uiNodes = 0;
  Stop eStop = Stop::kNone;
};

void Abort(ParseState *pState, Stop eWhy) {
  if (pState->eStop == Stop::kNone) pState->eStop = eWhy;
  (void)XML_StopParser(pState->parser, XML_FALSE);
}

bool IsXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void Trim(std::string *pText) {
  size_t uiEnd = pText->size();
  while (uiEnd > 0 && IsXmlSpace((*pText)[uiEnd - 1]))
    --uiEnd;
  size_t uiBegin = 0;
  while (uiBegin < uiEnd && IsXmlSpace((*pText)[uiBegin]))
    ++uiBegin;
  *pText = pText->substr(uiBegin, uiEnd - uiBegin);
}

void XMLCALL OnStart(void *pUser, const XML_Char *pcName, const XML_Char ** /*attributes*/) {
  auto *pState = static_cast<ParseState *>(pUser);
  if (pState->stack.size() > JEV_XML_MAX_DEPTH || pState->uiNodes >= JEV_XML_MAX_NODES) {
    Abort(pState, Stop::kLimit);
    return;
  }
  try {
    auto node = std::make_unique<tagJEV_XML_NODE_S>();
    const char *pcColon = std::strchr(pcName, ':');
    if (pcColon != nullptr) {
      node->prefix.assign(pcName, static_cast<size_t>(pcColon - pcName));
      node->name.assign(pcColon + 1);
    } else {
      node->name.assign(pcName);
    }
    tagJEV_XML_NODE_S *pNode = node.get();
    pState->stack.back()->children.push_back(std::move(node));
    pState->stack.push_back(pNode);
    ++pState->uiNodes;
  } catch (const std::bad_alloc &) {
    Abort(pState, Stop::kNoMemory);
  }
}

void XMLCALL OnEnd(void *pUser, const XML_Char * /*name*/) {
  auto *pState = static_cast<ParseState *>(pUser);
  if (pState->stack.size() <= 1) return;  // expat pairs the tags; the document never closes
  Trim(&pState->stack.back()->text);
  pState->stack.pop_back();
}

void XMLCALL OnText(void *pUser, const XML_Char *pcText, int iLen) {
  auto *pState = static_cast<ParseState *>(pUser);
  if (pState->stack.size() <= 1 || iLen <= 0) return;  // outside the root: white space only
  try {
    pState->stack.back()->text.append(pcText, static_cast<size_t>(iLen));
  } catch (const std::bad_alloc &) {
    Abort(pState, Stop::kNoMemory);
  }
}

// Any entity declaration is refused, so no text can expand beyond what it shows.
void XMLCALL OnEntityDecl(void *pUser, const XML_Char *, int, const XML_Char *, int,
                          const XML_Char *, const XML_Char *, const XML_Char *, const XML_Char *) {
  Abort(static_cast<ParseState *>(pUser), Stop::kRefused);
}

// External entities are never fetched.
int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char *, const XML_Char *,
                             const XML_Char *, const XML_Char *) {
  Abort(static_cast<ParseState *>(XML_GetUserData(parser)), Stop::kRefused);
  return XML_STATUS_ERROR;
}

struct ParserFree {
  void operator()(XML_ParserStruct *p) const { XML_ParserFree(p); }
};

uint32_t Parse(const char *pcText, size_t uiLen, std::unique_ptr<tagJEV_XML_NODE_S> *pDoc) {
  std::unique_ptr<XML_ParserStruct, ParserFree> parser(XML_ParserCreate(nullptr));
  if (!parser) return JEV_XML_ERR_NO_MEMORY;
  auto doc = std::make_unique<tagJEV_XML_NODE_S>();
  doc->uiType = JEV_XML_NODE_DOCUMENT;
  ParseState state;
  state.parser = parser.get();
  state.stack.push_back(doc.get());

  XML_SetUserData(parser.get(), &state);
  XML_SetElementHandler(parser.get(), OnStart, OnEnd);
  XML_SetCharacterDataHandler(parser.get(), OnText);
  XML_SetEntityDeclHandler(parser.get(), OnEntityDecl);
  XML_SetExternalEntityRefHandler(parser.get(), OnExternalEntity);
  (void)XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);

  const XML_Status eStatus = XML_Parse(parser.get(), pcText, static_cast<int>(uiLen), XML_TRUE);
  if (state.eStop == Stop::kRefused) return JEV_XML_ERR_REFUSED;
  if (state.eStop == Stop::kLimit) return JEV_XML_ERR_LIMIT;
  if (state.eStop == Stop::kNoMemory) return JEV_XML_ERR_NO_MEMORY;
  if (eStatus != XML_STATUS_OK) {
    return XML_GetErrorCode(parser.get()) == XML_ERROR_NO_MEMORY ? JEV_XML_ERR_NO_MEMORY
                                                                 : JEV_XML_ERR_SYNTAX;
  }
  if (doc->children.size() != 1) return JEV_XML_ERR_SYNTAX;  // expat insists on one root
  *pDoc = std::move(doc);
  return JEV_XML_OK;
}

}  // namespace

extern "C" uint32_t JEV_XML_Parse(const char *pcText, JEV_XML_NODE_S **ppstDoc) {
  if (pcText == nullptr || ppstDoc == nullptr) return JEV_XML_ERR_PARAM;
  const size_t uiLen = strnlen(pcText, static_cast<size_t>(JEV_XML_MAX_TEXT) + 1);
  if (uiLen > JEV_XML_MAX_TEXT) return JEV_XML_ERR_LIMIT;
  try {
    std::unique_ptr<tagJEV_XML_NODE_S> doc;
    const uint32_t uiRet = Parse(pcText, uiLen, &doc);
    if (uiRet != JEV_XML_OK) return uiRet;
    *ppstDoc = doc.release();
    return JEV_XML_OK;
  } catch (const std::bad_alloc &) {
    return JEV_XML_ERR_NO_MEMORY;
  }
}

extern "C" void JEV_XML_FreeDoc(JEV_XML_NODE_S *pstDoc) {
  delete pstDoc;  // the tree is at most JEV_XML_MAX_DEPTH deep, so recursive freeing is bounded
}

extern "C" uint32_t JEV_XML_GetNodeByUrl(const JEV_XML_NODE_S *pstStart, const char *pcUrl,
                                         JEV_XML_NODE_S **ppstNode) {
  if (pstStart == nullptr || pcUrl == nullptr || ppstNode == nullptr || pcUrl[0] == '\0') {
    return JEV_XML_ERR_PARAM;
  }
  const JEV_XML_NODE_S *pNode = pstStart;
  const char *pcStep = pcUrl;
  for (;;) {
    const char *pcDot = std::strchr(pcStep, '.');
    const size_t uiStepLen =
        pcDot != nullptr ? static_cast<size_t>(pcDot - pcStep) : std::strlen(pcStep);
    if (uiStepLen == 0) return JEV_XML_ERR_PARAM;
    const JEV_XML_NODE_S *pNext = nullptr;
    for (const auto &child : pNode->children) {
      if (child->name.size() == uiStepLen &&
          child->name.compare(0, uiStepLen, pcStep, uiStepLen) == 0) {
        pNext = child.get();
        break;
      }
    }
    if (pNext == nullptr) return JEV_XML_ERR_NOT_FOUND;
    pNode = pNext;
    if (pcDot == nullptr) break;
    pcStep = pcDot + 1;
  }
  *ppstNode = const_cast<JEV_XML_NODE_S *>(pNode);
  return JEV_XML_OK;
}

extern "C" uint32_t JEV_XML_GetNodeValue(const JEV_XML_NODE_S *pstNode, uint32_t *puiType,
                                         const char **ppcName, const char **ppcPrefix,
                                         const char **ppcValue) {
  if (pstNode == nullptr) return JEV_XML_ERR_PARAM;
  if (puiType != nullptr) *puiType = pstNode->uiType;
  if (ppcName != nullptr) *ppcName = pstNode->name.c_str();
  if (ppcPrefix != nullptr)
    *ppcPrefix = pstNode->prefix.empty() ? nullptr : pstNode->prefix.c_str();
  if (ppcValue != nullptr) *ppcValue = pstNode->text.empty() ? nullptr : pstNode->text.c_str();
  return JEV_XML_OK;
}
