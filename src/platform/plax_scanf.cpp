// sscanf_s: the bounded field reader.
//
// The input is walked with an index that never passes its terminator; every text destination
// comes with its buffer size, and nothing is written past it.
#include "platform/plax.h"

#include <ctype.h>
#include <limits.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <limits>

namespace {

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrDiff };

enum class Stop { kNone, kInput, kMatch };  // why a scan ended

struct Scanner {
  const unsigned char *pucText;  // the input, terminated
  size_t ulPos;                  // characters consumed

  int Peek() const { return pucText[ulPos]; }  // 0 at the end
  bool AtEnd() const { return pucText[ulPos] == 0; }
  void SkipSpace() {
    while (!AtEnd() && isspace(Peek()))
      ++ulPos;
  }
};

// One parsed conversion specification.
struct Spec {
  bool bSuppress = false;
  size_t ulWidth = 0;  // 0: no width given
  Length eLength = Length::kNone;
  char cConv = 0;
  bool abSet[256] = {};  // %[ only: the accepted characters
};

// Parses "[...]" after the '['; returns the position after ']' or null when the set is
// unterminated.
const char *ParseSet(const char *pcFmt, bool *pbSet) {
  bool bNegate = false;
  if (*pcFmt == '^') {
    bNegate = true;
    ++pcFmt;
  }
  bool abMember[256] = {};
  bool bFirst = true;
  while (*pcFmt != '\0' && (*pcFmt != ']' || bFirst)) {
    const unsigned char ucLow = static_cast<unsigned char>(*pcFmt);
    if (pcFmt[1] == '-' && pcFmt[2] != '\0' && pcFmt[2] != ']') {
      const unsigned char ucHigh = static_cast<unsigned char>(pcFmt[2]);
      for (unsigned int c = ucLow; c <= ucHigh; ++c)
        abMember[c] = true;
      pcFmt += 3;
    } else {
      abMember[ucLow] = true;
      ++pcFmt;
    }
    bFirst = false;
  }
  if (*pcFmt != ']') return nullptr;
  for (unsigned int c = 1; c < 256; ++c)
    pbSet[c] = abMember[c] != bNegate;
  pbSet[0] = false;  // the terminator never belongs to a field
  return pcFmt + 1;
}

// Parses a conversion after its '%'; returns the position after it or null when malformed.
const char *ParseSpec(const char *pcFmt, Spec *pstSpec) {
  if (*pcFmt == '*') {
    pstSpec->bSuppress = true;
    ++pcFmt;
  }
  while (isdigit(static_cast<unsigned char>(*pcFmt))) {
    if (pstSpec->ulWidth > PLAX_SECUREC_MAX_SIZE / 10) return nullptr;
    pstSpec->ulWidth = pstSpec->ulWidth * 10 + static_cast<size_t>(*pcFmt - '0');
    ++pcFmt;
  }
  switch (*pcFmt) {
    case 'h':
      ++pcFmt;
      pstSpec->eLength = Length::kShort;
      if (*pcFmt == 'h') {
        ++pcFmt;
        pstSpec->eLength = Length::kChar;
      }
      break;
    case 'l':
      ++pcFmt;
      pstSpec->eLength = Length::kLong;
      if (*pcFmt == 'l') {
        ++pcFmt;
        pstSpec->eLength = Length::kLongLong;
      }
      break;
    case 'j':
      ++pcFmt;
      pstSpec->eLength = Length::kIntMax;
      break;
    case 'z':
      ++pcFmt;
      pstSpec->eLength = Length::kSize;
      break;
    case 't':
      ++pcFmt;
      pstSpec->eLength = Length::kPtrDiff;
      break;
    default:
      break;
  }
  pstSpec->cConv = *pcFmt;
  if (pstSpec->cConv == '\0') return nullptr;
  ++pcFmt;
  if (pstSpec->cConv == '[') return ParseSet(pcFmt, pstSpec->abSet);
  return pcFmt;
}

int DigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Reads an integer field of base iBase (0: decided by its prefix as C does) within ulWidth
// characters. On success gives the sign and the magnitude (saturated flag on overflow).
Stop ReadInteger(Scanner *pstIn, int iBase, size_t ulWidth, bool *pbNegative,
                 unsigned long long *pullMagnitude, bool *pbOverflow) {
  size_t ulLeft = ulWidth == 0 ? SIZE_MAX : ulWidth;
  size_t ulPos = pstIn->ulPos;
  const unsigned char *pucText = pstIn->pucText;
  if (pucText[ulPos] == 0) return Stop::kInput;
  bool bNegative = false;
  if ((pucText[ulPos] == '+' || pucText[ulPos] == '-') && ulLeft > 0) {
    bNegative = pucText[ulPos] == '-';
    ++ulPos;
    --ulLeft;
  }
  // The prefix "0x" counts only when a hexadecimal digit follows; otherwise the 0 is the number.
  const bool bHexPrefix = ulLeft >= 3 && pucText[ulPos] == '0' &&
                          (pucText[ulPos + 1] == 'x' || pucText[ulPos + 1] == 'X') &&
                          DigitValue(pucText[ulPos + 2]) < 16;
  if (iBase == 0) {
    iBase = bHexPrefix ? 16 : (pucText[ulPos] == '0' ? 8 : 10);
  }
  if (iBase == 16 && bHexPrefix) {
    ulPos += 2;
    ulLeft -= 2;
  }
  unsigned long long ullValue = 0;
  bool bOverflow = false;
  size_t ulDigits = 0;
  while (ulLeft > 0 && DigitValue(pucText[ulPos]) < iBase) {
    const unsigned int uiDigit = static_cast<unsigned int>(DigitValue(pucText[ulPos]));
    const unsigned long long ullBase = static_cast<unsigned long long>(iBase);
    if (ullValue > (ULLONG_MAX - uiDigit) / ullBase) bOverflow = true;
    ullValue = ullValue * ullBase + uiDigit;
    ++ulPos;
    --ulLeft;
    ++ulDigits;
  }
  if (ulDigits == 0) return Stop::kMatch;
  pstIn->ulPos = ulPos;
  *pbNegative = bNegative;
  *pullMagnitude = ullValue;
  *pbOverflow = bOverflow;
  return Stop::kNone;
}

struct Range {
  long long llMin;
  unsigned long long ullMax;
};

// The signed and unsigned destination types of one length modifier.
template <class S, class U>
struct IntTypes {
  using Signed = S;
  using Unsigned = U;
};

// Calls fn with the IntTypes of the length modifier: hh h (none) l ll j, and z and t, which
// share the pair ptrdiff_t / size_t.
template <class Fn>
auto WithIntTypes(Length eLength, Fn &&fn) {
  switch (eLength) {
    case Length::kChar:
      return fn(IntTypes<signed char, unsigned char>{});
    case Length::kShort:
      return fn(IntTypes<short, unsigned short>{});
    case Length::kLong:
      return fn(IntTypes<long, unsigned long>{});
    case Length::kLongLong:
      return fn(IntTypes<long long, unsigned long long>{});
    case Length::kIntMax:
      return fn(IntTypes<intmax_t, uintmax_t>{});
    case Length::kSize:
    case Length::kPtrDiff:
      return fn(IntTypes<ptrdiff_t, size_t>{});
    case Length::kNone:
      break;
  }
  return fn(IntTypes<int, unsigned int>{});
}

Range SignedRange(Length eLength) {
  return WithIntTypes(eLength, [](auto stTypes) {
    using T = typename decltype(stTypes)::Signed;
    return Range{std::numeric_limits<T>::min(),
                 static_cast<unsigned long long>(std::numeric_limits<T>::max())};
  });
}

unsigned long long UnsignedMax(Length eLength) {
  return WithIntTypes(eLength, [](auto stTypes) {
    using T = typename decltype(stTypes)::Unsigned;
    return static_cast<unsigned long long>(std::numeric_limits<T>::max());
  });
}

void StoreSigned(va_list *pArgs, Length eLength, long long llValue) {
  WithIntTypes(eLength, [&](auto stTypes) {
    using T = typename decltype(stTypes)::Signed;
    *va_arg(*pArgs, T *) = static_cast<T>(llValue);
  });
}

void StoreUnsigned(va_list *pArgs, Length eLength, unsigned long long ullValue) {
  WithIntTypes(eLength, [&](auto stTypes) {
    using T = typename decltype(stTypes)::Unsigned;
    *va_arg(*pArgs, T *) = static_cast<T>(ullValue);
  });
}

// %d %i %u %o %x %X. Returns kNone when a value was read (and stored unless suppressed).
Stop ScanInteger(Scanner *pstIn, const Spec &stSpec, va_list *pArgs) {
  pstIn->SkipSpace();
  const bool bSigned = stSpec.cConv == 'd' || stSpec.cConv == 'i';
  int iBase = 10;
  if (stSpec.cConv == 'i') iBase = 0;
  if (stSpec.cConv == 'o') iBase = 8;
  if (stSpec.cConv == 'x' || stSpec.cConv == 'X') iBase = 16;
  const size_t ulStart = pstIn->ulPos;
  bool bNegative = false;
  bool bOverflow = false;
  unsigned long long ullMagnitude = 0;
  const Stop eStop =
      ReadInteger(pstIn, iBase, stSpec.ulWidth, &bNegative, &ullMagnitude, &bOverflow);
  if (eStop != Stop::kNone) return eStop;
  if (bOverflow) {
    pstIn->ulPos = ulStart;
    return Stop::kMatch;
  }
  if (bSigned) {
    const Range stRange = SignedRange(stSpec.eLength);
    const unsigned long long ullNegLimit =
        static_cast<unsigned long long>(-(stRange.llMin + 1)) + 1;
    if ((bNegative && ullMagnitude > ullNegLimit) ||
        (!bNegative && ullMagnitude > stRange.ullMax)) {
      pstIn->ulPos = ulStart;
      return Stop::kMatch;  // does not fit the destination type
    }
    if (stSpec.bSuppress) return Stop::kNone;
    const long long llValue =
        bNegative
            ? (ullMagnitude == ullNegLimit ? stRange.llMin : -static_cast<long long>(ullMagnitude))
            : static_cast<long long>(ullMagnitude);
    StoreSigned(pArgs, stSpec.eLength, llValue);
    return Stop::kNone;
  }
  const unsigned long long ullMax = UnsignedMax(stSpec.eLength);
  if (ullMagnitude > ullMax) {
    pstIn->ulPos = ulStart;
    return Stop::kMatch;
  }
  if (stSpec.bSuppress) return Stop::kNone;
  // As in C, a minus sign negates in the unsigned type.
  const unsigned long long ullValue = bNegative ? ((0 - ullMagnitude) & ullMax) : ullMagnitude;
  StoreUnsigned(pArgs, stSpec.eLength, ullValue);
  return Stop::kNone;
}

// %s %c %[ : the destination and its size come from the arguments unless suppressed.
Stop ScanText(Scanner *pstIn, const Spec &stSpec, va_list *pArgs) {
  if (stSpec.cConv == 's') pstIn->SkipSpace();
  char *pcDest = nullptr;
  size_t ulDestSize = 0;
  if (!stSpec.bSuppress) {
    pcDest = va_arg(*pArgs, char *);
    ulDestSize = va_arg(*pArgs, unsigned int);
    if (pcDest == nullptr) return Stop::kMatch;
  }
  if (pstIn->AtEnd()) return Stop::kInput;
  const size_t ulStart = pstIn->ulPos;
  if (stSpec.cConv == 'c') {
    const size_t ulWant = stSpec.ulWidth == 0 ? 1 : stSpec.ulWidth;
    size_t ulHave = 0;
    while (ulHave < ulWant && !pstIn->AtEnd()) {
      ++ulHave;
      ++pstIn->ulPos;
    }
    if (ulHave < ulWant) {
      pstIn->ulPos = ulStart;
      return Stop::kInput;
    }
    if (pcDest == nullptr) return Stop::kNone;
    if (ulWant > ulDestSize) {
      pstIn->ulPos = ulStart;
      return Stop::kMatch;
    }
    memcpy(pcDest, pstIn->pucText + ulStart, ulWant);
    return Stop::kNone;
  }
  const size_t ulMax = stSpec.ulWidth == 0 ? SIZE_MAX : stSpec.ulWidth;
  size_t ulLen = 0;
  while (ulLen < ulMax && !pstIn->AtEnd()) {
    const int c = pstIn->Peek();
    const bool bTake = stSpec.cConv == 's' ? !isspace(c) : stSpec.abSet[c];
    if (!bTake) break;
    ++ulLen;
    ++pstIn->ulPos;
  }
  if (ulLen == 0) return Stop::kMatch;  // nothing stored
  if (pcDest == nullptr) return Stop::kNone;
  if (ulLen >= ulDestSize) {  // the field and its terminator do not fit
    if (ulDestSize > 0) pcDest[0] = '\0';
    pstIn->ulPos = ulStart;
    return Stop::kMatch;
  }
  memcpy(pcDest, pstIn->pucText + ulStart, ulLen);
  pcDest[ulLen] = '\0';
  return Stop::kNone;
}

void StoreCount(va_list *pArgs, Length eLength, size_t ulCount) {
  StoreSigned(pArgs, eLength, static_cast<long long>(ulCount));
}

int Scan(const char *pcText, const char *pcFmt, va_list *pArgs) {
  Scanner stIn{reinterpret_cast<const unsigned char *>(pcText), 0};
  int iAssigned = 0;
  bool bConverted = false;  // a conversion has consumed input (EOF is then not reported)
  while (*pcFmt != '\0') {
    const unsigned char ucFmt = static_cast<unsigned char>(*pcFmt);
    if (isspace(ucFmt)) {
      stIn.SkipSpace();
      ++pcFmt;
      continue;
    }
    if (ucFmt != '%' || pcFmt[1] == '%') {
      if (ucFmt == '%') {
        ++pcFmt;
        stIn.SkipSpace();
      }
      if (stIn.AtEnd()) return bConverted || iAssigned > 0 ? iAssigned : -1;
      if (stIn.Peek() != *pcFmt) return iAssigned;
      ++stIn.ulPos;
      ++pcFmt;
      continue;
    }
    Spec stSpec;
    pcFmt = ParseSpec(pcFmt + 1, &stSpec);
    if (pcFmt == nullptr) return iAssigned;  // malformed conversion
    Stop eStop = Stop::kNone;
    switch (stSpec.cConv) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        eStop = ScanInteger(&stIn, stSpec, pArgs);
        break;
      case 's':
      case 'c':
      case '[':
        eStop = ScanText(&stIn, stSpec, pArgs);
        break;
      case 'n':
        if (!stSpec.bSuppress) StoreCount(pArgs, stSpec.eLength, stIn.ulPos);
        continue;  // not counted as an assignment
      default:
        return iAssigned;  // a conversion this reader does not know
    }
    if (eStop == Stop::kInput) return bConverted || iAssigned > 0 ? iAssigned : -1;
    if (eStop == Stop::kMatch) return iAssigned;
    bConverted = true;
    if (!stSpec.bSuppress) ++iAssigned;
  }
  return iAssigned;
}

}  // namespace

extern "C" int sscanf_s(const char *buffer, const char *format, ...) {
  if (buffer == nullptr || format == nullptr) return -1;
  va_list args;
  va_start(args, format);
  const int iRet = Scan(buffer, format, &args);
  va_end(args);
  return iRet;
}
