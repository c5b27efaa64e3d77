// Frame files in the app's documents folder, opened for a number of frames at a time. The file
// name must be one plain name inside that folder.
//
// The engine installs no crash-signal handlers: signal dispositions stay the app's, so
// RegBackTraceSignal does nothing.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_FILE_ACCESS_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_FILE_ACCESS_H

#include <cstdint>
#include <cstdio>

namespace vxe_engine {

class FileAccessiOS {
 public:
  FileAccessiOS() = default;
  virtual ~FileAccessiOS();
  FileAccessiOS(const FileAccessiOS &) = delete;
  FileAccessiOS &operator=(const FileAccessiOS &) = delete;

  // While fewer frames than the limit were counted, the open file is returned again; otherwise
  // the file <documents>/<name> is (re)opened for writing ("wb") or reading ("rb"). Null for a
  // name that is not one plain name or a file that cannot be opened.
  FILE *OpenFile(const char *pszName, int iFrameLimit, int bWrite);
  int CloseFile();
  // Writes / reads one frame of iLength bytes; Read gives -1 at the end of the file.
  int WriteFrameToFile(const uint8_t *pData, int iLength);
  int ReadFrameFromFile(uint8_t *pBuffer, int iLength);
  uint32_t IsFileOpenedSuccess() const { return m_uiOpened; }
  // <documents>/<name> (nothing after the '/' for null) into pszOut of 256 bytes; 0, or -1 when
  // it does not fit or the name is not plain.
  static int SetPath(const char *pszName, char *pszOut);
  static void RegBackTraceSignal() {}

 private:
  uint32_t m_uiOpened = 0;
  int32_t m_iFrames = 0;
  int32_t m_iFrameLimit = 1;
  FILE *m_pFile = nullptr;
};

}  // namespace vxe_engine

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_FILE_ACCESS_H
