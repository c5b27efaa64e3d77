/*
 * XML reader: parses a document into a tree of element nodes and looks nodes up by dotted path.
 * Built on expat; document type declarations with entity declarations and external entities are
 * refused.
 *
 * Include "common/common_api.h" rather than this file. A document may be read by several
 * threads at once; parsing and freeing need no shared state.
 */
#ifndef LUMORA_COMMON_XML_JEV_XML_H
#define LUMORA_COMMON_XML_JEV_XML_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define JEV_XML_OK 0u
#define JEV_XML_ERR_PARAM 0x1F000701u     /* null argument, empty path or empty path step */
#define JEV_XML_ERR_NO_MEMORY 0x1F000702u /* allocation failed */
#define JEV_XML_ERR_NOT_FOUND 0x1F000703u /* no node has that path */
#define JEV_XML_ERR_SYNTAX 0x1F000704u    /* the text is not well-formed XML */
#define JEV_XML_ERR_REFUSED 0x1F000705u   /* entity declaration or external entity */
#define JEV_XML_ERR_LIMIT 0x1F000706u     /* text, nesting depth or node count above its limit */

#define JEV_XML_MAX_TEXT (16u * 1024u * 1024u) /* longest document text in bytes */
#define JEV_XML_MAX_DEPTH 256u                 /* deepest element nesting */
#define JEV_XML_MAX_NODES 200000u              /* most elements in one document */

/* Node types reported by JEV_XML_GetNodeValue. */
#define JEV_XML_NODE_DOCUMENT 0u /* the document; its one child is the root element */
#define JEV_XML_NODE_ELEMENT 1u

typedef struct tagJEV_XML_NODE_S JEV_XML_NODE_S; /* opaque */

/* JEV_XML_Parse: parses the terminated text pcText and writes the new document to *ppstDoc.
 * Returns JEV_XML_OK; JEV_XML_ERR_PARAM, JEV_XML_ERR_SYNTAX, JEV_XML_ERR_REFUSED,
 * JEV_XML_ERR_LIMIT or JEV_XML_ERR_NO_MEMORY with *ppstDoc untouched. The caller owns the
 * document and frees it with JEV_XML_FreeDoc. Element text is kept without the white space at
 * its ends; attributes, comments and processing instructions are not kept. */
uint32_t JEV_XML_Parse(const char *pcText, JEV_XML_NODE_S **ppstDoc);

/* JEV_XML_FreeDoc: frees a document of JEV_XML_Parse with all its nodes; null is ignored. */
void JEV_XML_FreeDoc(JEV_XML_NODE_S *pstDoc);

/* JEV_XML_GetNodeByUrl: follows the dotted path pcUrl ("GlobalCfgItem.SharePolicy.eShare")
 * from pstStart: each step names a child element of the node reached so far (the first child
 * of that name is taken); from a document the first step names the root element. Writes the
 * node to *ppstNode (borrowed: valid while the document lives). Returns JEV_XML_OK;
 * JEV_XML_ERR_NOT_FOUND; JEV_XML_ERR_PARAM (null argument, empty path or step). */
uint32_t JEV_XML_GetNodeByUrl(const JEV_XML_NODE_S *pstStart, const char *pcUrl,
                              JEV_XML_NODE_S **ppstNode);

/* JEV_XML_GetNodeValue: the node's type, name (without prefix), namespace prefix (null when the
 * name has none) and text value (null when the element holds no text); every out-pointer is
 * optional. The texts are borrowed from the document. Returns JEV_XML_OK or JEV_XML_ERR_PARAM
 * for a null node. */
uint32_t JEV_XML_GetNodeValue(const JEV_XML_NODE_S *pstNode, uint32_t *puiType,
                              const char **ppcName, const char **ppcPrefix, const char **ppcValue);

#ifdef __cplusplus
}
#endif

#endif /* LUMORA_COMMON_XML_JEV_XML_H */
