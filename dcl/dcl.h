// Our codec for the PKWARE DCL "implode" compressed format: the decoder
// explode_sys, with the callback contract of the old library, and an encoder
// for the builder. Knows nothing of the rest of the system.
//
// explode_sys results:
//   CMP_NO_ERROR         0  the stream expanded up to its end code
//   CMP_INVALID_DICTSIZE 1  the dictionary byte is not 4, 5 or 6
//   CMP_INVALID_MODE     2  the literal-coding byte is neither 0 nor 1
//   CMP_BAD_DATA         3  the input held 4 bytes or fewer: the decoder reads
//                           until it has 5 bytes or the input ends, so with a
//                           callback that delivers what is asked while it can
//                           (as the installer's does) this is "the first read
//                           delivered 4 bytes or fewer". A valid stream of 4
//                           bytes (header and end code: an empty input) is
//                           refused too; dcl_implode never writes one.
//   CMP_ABORT            4  the input ran out before the end code
//   CMP_BAD_STREAM       5  a copy reaches before the first byte of the output
#ifndef UPRAVLO_DCL_DCL_H
#define UPRAVLO_DCL_DCL_H

#include <cstddef>
#include <cstdint>
#include <vector>

#define CMP_NO_ERROR         0
#define CMP_INVALID_DICTSIZE 1
#define CMP_INVALID_MODE     2
#define CMP_BAD_DATA         3
#define CMP_ABORT            4
#define CMP_BAD_STREAM       5

#define CMP_BINARY 0 // literal coding 0: plain 8-bit literals
#define CMP_ASCII  1 // literal coding 1: Huffman-coded literals

#define EXP_BUFFER_SIZE 12596 // bytes of work area explode_sys needs

// Input callback: fill buf with up to *size bytes and return how many were
// delivered (0: the input has ended). Output callback: take *size expanded bytes.
typedef unsigned int (*DCL_READ)(char* buf, unsigned int* size, void* param);
typedef void (*DCL_WRITE)(char* buf, unsigned int* size, void* param);

// Expands one stream. work_buf is EXP_BUFFER_SIZE bytes, its content ignored
// (null: the decoder keeps its window on the stack). read_buf is asked for up
// to 4096 bytes at a time, a count above the request is taken as the request,
// and it is not called again once it returned 0. write_buf gets the expanded
// bytes in order, in runs of a few kilobytes (never empty); after an error it
// has had every byte expanded before the error. Header checks: size, then the
// dictionary byte, then the literal-coding byte.
unsigned int explode_sys(DCL_READ read_buf, DCL_WRITE write_buf, char* work_buf, void* param);

// Compresses data into one complete stream (header, tokens, end code, zero
// padding; for an empty input one more zero byte, see CMP_BAD_DATA).
// coding: CMP_BINARY or CMP_ASCII; dict_bits: 4, 5 or 6 (1024, 2048, 4096
// bytes); any other value gives an empty vector. The same input and settings
// always give the same stream.
std::vector<uint8_t> dcl_implode(const uint8_t* data, size_t size, int coding, int dict_bits);

#endif
