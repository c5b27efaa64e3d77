// Files of the engine (dumps, data hooks, settings), opened after resolving and checking their
// directory: the directory part must exist as a directory, and the file name part must be one
// plain name. One owner at a time; no lock.
#ifndef LUMORA_ENGINE_TRANSPORT_WRAPPERS_FILE_WRAPPER_H
#define LUMORA_ENGINE_TRANSPORT_WRAPPERS_FILE_WRAPPER_H

#include <cstdio>

namespace vxe_engine {

constexpr int kMaxFileNameSize = 1024;

class InStream {
 public:
  virtual int Read(void *pBuffer, int iBufferLength, int iLength) = 0;
  virtual int Rewind() { return -1; }
  virtual ~InStream() = default;
};

class OutStream {
 public:
  virtual bool Write(const void *pBuffer, int iLength) = 0;
  virtual int Rewind() { return -1; }
  virtual ~OutStream() = default;
};

class FileWrapper : public InStream, public OutStream {
 public:
  // A new closed file object with no size limit; null only when memory is short.
  static FileWrapper *Create();
  // Back to the start of the file (both stream views share it).
  int Rewind() override = 0;
  virtual bool Open() const = 0;
  // 0, or -1 for a name without a directory part, a name of 1024 characters or more, a
  // directory that does not resolve, or a file that cannot be opened.
  virtual int OpenFile(const char *pszFileName, bool bReadOnly, bool bLoop = false,
                       bool bText = false) = 0;
  virtual int CloseFile() = 0;
  virtual int SetMaxFileSize(int iBytes) = 0;
  virtual int Flush() = 0;
  // The name as given to OpenFile, cut to uiSize - 1 characters; -1 when none.
  virtual int FileName(char *pszBuffer, unsigned int uiSize) const = 0;
  virtual int WriteText(const char *pszFormat, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class FileWrapperImpl : public FileWrapper {
 public:
  FileWrapperImpl() = default;
  ~FileWrapperImpl() override;
  FileWrapperImpl(const FileWrapperImpl &) = delete;
  FileWrapperImpl &operator=(const FileWrapperImpl &) = delete;

  int Read(void *pBuffer, int iBufferLength, int iLength) override;
  int Rewind() override;
  bool Open() const override { return m_bOpen; }
  int OpenFile(const char *pszFileName, bool bReadOnly, bool bLoop = false,
               bool bText = false) override;
  int CloseFile() override;
  int SetMaxFileSize(int iBytes) override;
  int Flush() override;
  int FileName(char *pszBuffer, unsigned int uiSize) const override;
  int WriteText(const char *pszFormat, ...) override __attribute__((format(printf, 2, 3)));
  bool Write(const void *pBuffer, int iLength) override;

 private:
  FILE *m_pFile = nullptr;
  bool m_bOpen = false;
  bool m_bLooping = false;
  bool m_bReadOnly = false;
  int m_iMaxSizeInBytes = -1;
  int m_iSizeInBytes = 0;
  char m_szFileName[kMaxFileNameSize] = {};
};

// Resolves the directory part of pszPath (it must contain a '/', exist and be a directory), joins
// the file name and writes the result (at most uiSize bytes with its terminator). 0 or -1.
int ResolveEnginePath(const char *pszPath, size_t uiDirMax, char *pszOut, size_t uiSize);

}  // namespace vxe_engine

// Opens a file after resolving its directory; the open stream or null.
extern "C" FILE *VXE_fopen(const char *pszPath, const char *pszMode);

#endif  // LUMORA_ENGINE_TRANSPORT_WRAPPERS_FILE_WRAPPER_H
