"""The rules that this package shares with the C++ side, made by
python/make_rules.py from the C++ sources that define them: not to be
edited by hand."""

# CMakeLists.txt
VERSION = '1.0.0'

# src/diagnostics/log_lines.h
LOG_MESSAGE_MAX = 255
SEGMENT_START = b'[Segment]['
SEGMENT_ADDRESS = b']: 0x'
SEGMENT_LENGTH = b', 0x'
SEGMENT_KILOBYTES = b' ('
SEGMENT_OFFSET = b' kB) offset=0x'
PRINTED_START = b'<Segment> '
PRINTED_ADDRESS = b': 0x'
PRINTED_LENGTH = b', 0x'
PRINTED_KILOBYTES = b' ('
PRINTED_END = b' kB)'
READ_START = b'Read '
READ_KILOBYTES = b' bytes ('
READ_END = b' kB)'
WROTE_START = b'Wrote '
LINE_END = b'\n'

# src/address_space.h
ADDRESS_TOP = 1 << 32

# src/fbinary/fbinary_format.h
FBINARY_HEADER_WORD = 1
FBINARY_PAD_BYTE = 0xFF
FBINARY_HEAD_SIZE = 12

# src/result_codes.h
IHEX_ERROR_START = -1
IHEX_ERROR_SHORT = -2
IHEX_ERROR_DIGIT = -3
IHEX_ERROR_CHECKSUM_DIGIT = -4
IHEX_ERROR_CHECKSUM = -9
IHEX_ERROR_READ = -10
IHEX_ERROR_WRAP = -11
IHEX_ERROR_TOTAL = -12
IHEX_ERROR_LINES = -13
IHEX_ERROR_NUL = -14
IHEX_ERROR_CR_ONLY = -15
IHEX_ERROR_JOINED = -16
IHEX_ERROR_EOF_CHAR = -17
IHEX_FATAL_SEGMENT_SIZE = -100
IHEX_FATAL_MEMORY = -101
FBINARY_ERROR_WRITE = -1

# src/diagnostics/error_lines.h
ERROR_AT_LINE = 'ERROR at line '
ERROR_AFTER_LINE = 'ERROR after line '
ERROR_CODE = ': code = '
ERROR_OPEN_INPUT = 'ERROR: Cannot open input file '
ERROR_CREATE_OUTPUT = 'ERROR: Could not create output file '
ERROR_WRITE_OUTPUT = 'ERROR: Could not write output file '
ERROR_FAILED = 'ERROR: Conversion failed with error '

# tools/fbinary/fbinary_texts.h
FAULT_AT_SEGMENT = 'segment %d at offset 0x%x: '
FAULT_STOPPED = 'stopped'
FAULT_SHORT_HEAD = 'the head is cut short (%d of 12 bytes before the end of the file)'
FAULT_HEADER_WORD = 'header word 0x%x, not 1'
FAULT_ODD_LENGTH = 'odd length 0x%x'
FAULT_EMPTY = 'length 0, a segment without data'
FAULT_PAST_TOP = 'address 0x%x with length 0x%x runs past address 0xffffffff'
FAULT_PAST_END = 'length 0x%x runs past the end of the file (0x%x bytes of data from offset 0x%x)'
FAULT_READ = 'read error'
FAULT_CUT_OFF = ': the conversion failed or was cut off'
FAULT_NO_READ = 'incomplete: no "Read" and "Wrote" lines at its end'
FAULT_NO_WROTE = 'incomplete: no "Wrote" line after the "Read" line'
FAULT_WROTE_UNENDED = 'incomplete: its "Wrote" line has no end'
FAULT_WROTE_MORE = 'has more after its "Wrote" line than the converter writes'
FAULT_WROTE_NUL = 'its "Wrote" line holds a NUL byte, which no path does'
FAULT_WROTE_CUT = 'its "Wrote" line is cut at %d characters, so the file it names is not known'
FAULT_NOT_SEGMENT_LINE = 'line %d is no "[Segment]" line that the converter writes'
FAULT_READ_TOTAL = 'says "Read %d bytes", but its segments hold %d'
FAULT_OTHER_FILE = 'is the log of a conversion that wrote %s'
FAULT_OTHER_FILE_FROM_HERE = ' (from here %s)'
FAULT_OTHER_FILE_NOT = ', not %s'
FAULT_OLDER = 'is older than %s: the file has changed since, or the log is left from an earlier conversion'
FAULT_LOG_ENDS = 'has more after the last segment of its log: segment %d at offset 0x%x'
FAULT_LOG_MISMATCH = "segment %d at offset 0x%x (0x%x, 0x%x) does not match its log's segment %d at offset 0x%x (0x%x, 0x%x)"
FAULT_LOG_PAD = 'segment %d at offset 0x%x ends in 0x%02x, where the odd length of its log puts the pad 0xff'
FAULT_LOG_MISSING = "incomplete: its log's segment %d at offset 0x%x (0x%x, 0x%x) is missing"
