// The printer's own command sequences around the raster data: job start,
// page end and job end, chosen by the print settings. Every command is built
// in the writer's buffer and written to the job's stream; the control packets
// that mark the sequences are the stream's control calls.
#pragma once

#include <cstdint>
#include <vector>

#include "print_settings.h"
#include "spool_out_stream.h"

namespace brostain {

class CommandWriter : public PrintSettings {
 public:
  // The clock gives the local date and time of the remote "TI" command
  // (GetLocalTime when null).
  using Clock = void (*)(SYSTEMTIME*);
  CommandWriter(const JobBytes& record, const ResourceSource& tables, SpoolOutStream& stream,
                Clock clock = nullptr);

  // Each raises "Spooler Exception" when the stream refuses the bytes.
  virtual void JobStart();
  virtual void PageEnd();
  virtual void JobEnd();

  // Scaled lengths: c·v and d·v.
  int32_t ScaleC(int64_t v) const;
  int32_t ScaleD(int64_t v) const;

 private:
  void RemoteBlock();
  void FeedStep();
  // Commands: each is emitted at once.
  void Bytes(std::initializer_list<uint8_t> bytes);
  void Esc(uint8_t letter, uint8_t n);
  void EscParen(uint8_t letter, std::initializer_list<uint8_t> parameters);
  void EscParenU16(uint8_t letter, uint16_t v);
  void EscParenU32(uint8_t letter, uint32_t v);
  void PageLength(int32_t v);              // ESC ( C, short or long form
  void Margins(int32_t top, int32_t bottom);  // ESC ( c, short or long form
  void Remote(const char* letters, std::initializer_list<uint8_t> parameters);
  void RemoteOn();
  void RemoteOff();
  void ZeroRun(int count);
  void Emit();

  SpoolOutStream& stream_;
  Clock clock_;
  std::vector<uint8_t> command_;
};

// Value tables of the remote block, by media code, paper source or paper id.
uint8_t PaperHandlingValue(int media, int paper_source, bool w3_bit9);  // PH
uint8_t MediaTypeValue(int media);                                      // MT
void PaperPathValues(int paper_source, uint8_t* a, uint8_t* b);         // PP
void PaperSizeCode(int paper_id, uint8_t* a, uint8_t* b);               // MS

}  // namespace brostain
