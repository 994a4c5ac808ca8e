#!/usr/bin/env python3
# Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/. The
# targets read their inputs with libFuzzer's FuzzedDataProvider: bytes come from
# the front, numbers from the back (last byte first, most significant first), so
# each seed is built as front + Back(numbers in the order they are taken).
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    d = os.path.join(here, 'corpus', target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), 'wb') as f:
        f.write(data)


def Back(*numbers):
    """(value, bytes) pairs in the order the target takes them, as the tail of a seed."""
    taken = b''
    for value, n in numbers:
        taken += value.to_bytes(n, 'big')
    return taken[::-1]


def pad16(v):
    return (v + b'\0' * 16)[:16]


# fuzz_profile: key pick, 16 bytes of value, the file.
ini = (b'[FactoryMode]\nWriteSerial=1\nMakerName=KAVEL\nModelName=VQ-R730\n'
       b'[LastSetting]\nCodePage=7\nInternational=2\nPOStatus=1\nBaudRate=4\nPortNo=0\n'
       b'ParityBits=None\nStopBits=1\n')
write('fuzz_profile', 'tool', b'\x00' + pad16(b'3') + ini)
write('fuzz_profile', 'crlf', b'\x01' + pad16(b'12') + ini.replace(b'\n', b'\r\n'))
write('fuzz_profile', 'comments', b'\x03' + pad16(b'x y') +
      b'; the tool\'s settings\n# technician\n\n[lastsetting]\n  codepage = "5" \nEmpty=\n[LastSetting]\nCodePage=9\n[Other]\nA=1')
write('fuzz_profile', 'no-section', b'\x06' + pad16(b'-1') + b'Key=Value\n[Broken\n=nokey\n[ Spaced ] trailing\nK=v')
write('fuzz_profile', 'cr-bare', b'\x01' + pad16(b'4') + b'[LastSetting]\rPortNo\rPortNo=2\r\n[S]\rK')
write('fuzz_profile', 'utf16le', b'\x00' + pad16(b'\xe9') + '\ufeff'.encode('utf-16-le') +
      ini.decode().replace('\n', '\r\n').encode('utf-16-le'))
write('fuzz_profile', 'utf16be', b'\x00' + pad16(b'2') + '\ufeff'.encode('utf-16-be') + ini.decode().encode('utf-16-be'))
write('fuzz_profile', 'nul', b'\x00' + pad16(b'2') + ini.replace(b'\n', b'\0\n'))


# fuzz_receive: pieces from the front; numbers from the back: code pick, stale
# pieces (0-3), answer pieces (0-8), then each piece's length (two bytes, 1 + n).
def receive(stale, answer, pick):
    pieces = stale + answer
    return b''.join(pieces) + Back((pick, 1), (len(stale), 1), (len(answer), 1), *[(len(p) - 1, 2) for p in pieces])


ident = bytes([0x57, 0x20, 0x1F, 0x40, 0x00])
model = bytes([0x57, 0x20, 0x43, 0x1F]) + b'VQ-R730' + b'\0'
write('fuzz_receive', 'identity', receive([], [ident], 1))       # 0x32
write('fuzz_receive', 'identity-cut', receive([], [ident[:2], ident[2:]], 1))
write('fuzz_receive', 'model', receive([], [model], 2))          # 0x43
write('fuzz_receive', 'late-then-model', receive([ident], [model[:3], model[3:]], 2))
write('fuzz_receive', 'flood', receive([], [bytes([0x57, 0x20, 0x1F]) + b'F' * 2100 + b'\0'], 2))
write('fuzz_receive', 'version', receive([], [bytes([0x57, 0x20, 0x1F, 0x11, 0x00])], 0))  # 0x31

# fuzz_sim_parser: the stream, then a 4-byte seed for the cut points, then the
# fault bits. 0xFF k stands for the display's key k (0 entry word, 1 exit word,
# 2 factory entry guard, 3 exit guard).
def sim(stream, seed, faults):
    return stream + struct.pack('<I', seed) + bytes([faults])


setup = (b'\x1b@' + b'\x1b=\x02' + b'\x1fv\x01' + b'\x1fv\x00' + b'\x1f(B\x02\x000\x32' + b'\x1f(B\x02\x000C'
         + b'VQ-R730 customization tool\r\nSucceeded Communication Test')
msw = (b'\x1f(E\x03\x00\x01\xff\x00' + b'\x1f(E\x0a\x00\x03\x01' + b'22222201' + b'\x1f(E\x0a\x00\x03\x05'
       + b'22221101' + b'\x1f(E\x04\x00\x02\xff\x01' + b'\x00')
records = (b'\x1c|\xff\x02\x00\x00' + b'\x1f(C\x0a\x00\x00\x01\x80#1KAVEL' + b'\x1f(C\x08\x00\x00\x01\x80#3SN1'
           + b'\x1c|\xff\x03\x00\x00' + b'\x1f(M\x02\x00\x02\x00' + b'\x1bt\x11\x1bR\x02' + b'\x1f(M\x02\x00\x01\x01'
           + b'\x1f(M\x02\x00\x03\x01')
screen = b'\x0cHello\x08\x09\x0a\x0b\x0d\x18\x1fC\x01\x1fX\x02\x1fr\x01\x1fT\x0c\x1e\x1f.\x01\x1f\x01\x1f\x02\x1f\x03\x1fU\x1f@\x1fB'
write('fuzz_sim_parser', 'communication-test', sim(setup, 7, 0))
write('fuzz_sim_parser', 'memory-switches', sim(msw, 11, 0))
write('fuzz_sim_parser', 'records-and-defaults', sim(records, 3, 0))
write('fuzz_sim_parser', 'screen', sim(screen, 5, 0))
write('fuzz_sim_parser', 'faults', sim(setup, 9, 0x1f))


# fuzz_line_settings: the first number chooses translation (1) or properties (0).
def translation(baud, size, parity, stop, flags, xon=0x11, xoff=0x13, raw=1):
    chars = [(c + 128) & 0xFF for c in (xon, xoff, 0)]  # chars are signed: -128 + the byte
    return bytes(44) + Back((1, 1), (baud, 4), (size, 1), (parity, 1), (stop, 1), (flags, 4), (0, 2), (0, 2),
                            *[(c, 1) for c in chars], (raw, 1))


write('fuzz_line_settings', 'translate-9600-8n1-rtscts', translation(9600, 8, 0, 0, 0x2015))
write('fuzz_line_settings', 'translate-5-1p5', translation(1200, 5, 2, 1, 0x0311))
write('fuzz_line_settings', 'translate-refused', translation(0, 9, 3, 2, 0))


# Properties: each operation (0-12), a value class (1: -2 to 10, 2: up to 2^20)
# and the value.
def small(op, v):
    return [(op, 1), (1, 1), (v + 2, 1)]


def large(op, v):
    return [(op, 1), (2, 1), (v, 3)]


write('fuzz_line_settings', 'properties-open-set-close',
      Back((0, 1), *small(10, 0), *large(0, 19200), *small(1, 7), *small(2, 2), *small(4, 5), *large(8, 64),
           *small(11, 0), *small(10, 0), *small(12, 1)))
write('fuzz_line_settings', 'properties-refused-open',
      Back((0, 1), *small(1, 9), *small(10, 0), *small(1, 8), *small(10, 0), *small(9, 3), *small(9, 0)))


# fuzz_line_trace: the packets' bytes in front; for each packet, from the back,
# the direction (1 host, 0 display) and its length less one.
def trace(*packets):
    front = b''.join(data for _, data in packets)
    return front + Back(*[n for host, data in packets for n in ((host, 1), (len(data) - 1, 1))])


write('fuzz_line_trace', 'memory-switches', trace(
    (1, b'\x1b@'), (1, b'\x00'), (1, b'\x1b'), (1, b'='), (1, b'\x02'), (1, b'\x1fv\x01'),
    (1, b'\x1f(B\x02\x000\x32'), (0, b'W'), (0, b' \x1f@\x00'),
    (1, b'\x1f(E\x03\x00\x01AB'), (1, b'\x1f(E\x0a\x00\x03\x01' + b'22222201'),
    (1, b'\x1f(E\x04\x00\x02ABC'), (1, b'\x00'), (1, b'Finished.')))
write('fuzz_line_trace', 'answers', trace(
    (1, b'\x1f(B\x02\x000C'), (0, b'W \x43\x1fVQ-R730\x00'), (0, b'??\x1f@\x00'),
    (1, b'\x1c|'), (1, b'ABCDE\x00\x00'), (0, b'W \x1f'), (0, b'\x11\x00')))
# A user-mode word cut inside itself. (guard-tail-in-its-own-packet, next to these,
# is an input the fuzzer found: a factory-mode exit whose 00 00 came alone.)
write('fuzz_line_trace', 'word-cut', trace(
    (1, b'\x1f(E\x03\x00\x01A'), (1, b'B\x1f(E\x04'), (1, b'\x00\x02AB'), (1, b'C')))
