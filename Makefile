# Thin wrapper over the CMake presets.
JOBS ?= $(shell nproc)

.PHONY: all packages build test asan tsan clean win32 win64 fuzz demo

all: build

# What the build needs of Debian (tools/packages.txt): installed when it is
# missing and the build runs as root; otherwise named, and the build stops.
packages:
	@sh tools/install-packages.sh

build: packages
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS)

test: build
	ctest --preset linux -j $(JOBS)

asan:
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

# ThreadSanitizer over the programs labelled "threaded" (those whose tests
# run threads of their own or call the library from several threads).
tsan:
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

clean:
	rm -rf build

# The main job: the sample printer and its sample jobs (text, photo, mixed)
# written into a Windows tree under build/demo, printed through every
# library as the spool manager calls them, and the printer data decoded
# into one PNG per page.
DEMO_TARGETS = Tessaril Quillent Brostain Mordavin OV650RE OV650RAS OV650MDL OV650UI PhotoData Sorvenic Hadrumel \
  samplejob_cli PlayJob Varnokel decode_printer_data
demo: packages
	cmake --preset linux
	cmake --build --preset linux -j $(JOBS) --target $(DEMO_TARGETS)
	tools/playjob/demo.sh build/linux build/demo

.PHONY: bench
bench: packages
	cmake --preset bench
	cmake --build --preset bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && PAGE_BENCH_CAPS=each "$$b" --benchmark_min_time=0.05 || true; done

# 32-bit Windows: compiled and linked only (this machine cannot run 32-bit code).
win32:
	cmake --preset win32
	cmake --build --preset win32 -j $(JOBS)

# 64-bit Windows: the whole suite under Wine, in a fresh prefix. An idle
# program (cmd.exe waiting on a pipe) keeps Wine's own services running
# between the test programs, which saves seconds per program.
win64:
	cmake --preset win64
	cmake --build --preset win64 -j $(JOBS)
	@prefix=$$(mktemp -d /tmp/wineprefix-XXXXXX); \
	export WINEPREFIX=$$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="; \
	wineboot -i >/dev/null 2>&1; \
	mkfifo $$prefix/hold; wine cmd.exe <$$prefix/hold >/dev/null 2>&1 & exec 3>$$prefix/hold; \
	ctest --preset win64 -j $(JOBS); rc=$$?; \
	exec 3>&-; wineserver -k >/dev/null 2>&1 || true; rm -rf "$$prefix"; exit $$rc

# libFuzzer (clang): the drawing-command reader, seeded by the spool writer,
# the RLE decoders with StretchDIBits of RLE images (whose headers may claim
# far more than their streams hold: hence the low memory limit), the colour
# library's calibration and tone readers and its staged resources (seeded
# from fuzz/seeds), the
# print-property file reader, the printer's configuration reply, the spool
# manager's journal and print-data readers, the raster output's model tables,
# the spool channel stand-in's store and description files, the
# driver-items stand-in's store, the property library's device data, the
# raster output's tone and calibration files, the Win32 layer's profile and
# registry files, the watermark pictures and model information file, the
# photo engine's texture tiles, the drawing-object file's pens and brushes,
# the page overlays from the properties' answers with their pictures, the
# string tables read through LoadStringA, and the status-monitor link's item
# store with the monitor's command file.
FUZZ_SECONDS ?= 60
# Where the corpora grow, and a command each fuzzer run is started through
# (tools/fuzz-rates.sh pins each run to one processor and notes its rate).
FUZZ_CORPUS ?= build/fuzz/corpus
FUZZ_RUN ?=
fuzz:
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target draw_command_fuzzer rle_fuzzer spoolwriter_cli \
	  colour_calibration_fuzzer colour_tone_fuzzer spool_journal_fuzzer print_data_fuzzer Hadrumel \
	  model_tables_fuzzer property_file_fuzzer bidi_reply_fuzzer picture_fuzzer \
	  colour_resources_fuzzer channel_store_fuzzer driver_items_fuzzer device_data_fuzzer Sorvenic \
	  calibration_files_fuzzer profile_file_fuzzer registry_file_fuzzer model_files_fuzzer photo_tiles_fuzzer \
	  draw_objects_fuzzer overlay_fuzzer OverlayOptions string_tables_fuzzer OV650UI port_data_fuzzer \
	  link_store_fuzzer
	mkdir -p $(FUZZ_CORPUS)/draw_command
	build/fuzz/tools/spoolwriter/spoolwriter seeds $(FUZZ_CORPUS)/draw_command
	$(FUZZ_RUN) build/fuzz/fuzz/draw_command_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=16384 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/draw_command fuzz/regressions
	mkdir -p $(FUZZ_CORPUS)/rle
	$(FUZZ_RUN) build/fuzz/fuzz/rle_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -rss_limit_mb=512 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/rle fuzz/corpus/rle
	mkdir -p $(FUZZ_CORPUS)/picture
	$(FUZZ_RUN) build/fuzz/fuzz/picture_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/picture fuzz/seeds/picture
	@for f in colour_calibration colour_tone; do \
	  mkdir -p $(FUZZ_CORPUS)/$$f && cp fuzz/seeds/$$f/* $(FUZZ_CORPUS)/$$f/ && \
	  $(FUZZ_RUN) build/fuzz/fuzz/$${f}_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -rss_limit_mb=2048 \
	    -print_final_stats=1 $(FUZZ_CORPUS)/$$f || exit 1; \
	done
	mkdir -p $(FUZZ_CORPUS)/colour_resources
	$(FUZZ_RUN) build/fuzz/fuzz/colour_resources_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=32768 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/colour_resources fuzz/seeds/colour_resources \
	  fuzz/regressions/colour_resources
	mkdir -p $(FUZZ_CORPUS)/channel_store
	$(FUZZ_RUN) build/fuzz/fuzz/channel_store_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=2048 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/channel_store fuzz/seeds/channel_store fuzz/regressions/channel_store
	mkdir -p $(FUZZ_CORPUS)/driver_items
	$(FUZZ_RUN) build/fuzz/fuzz/driver_items_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=2048 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/driver_items fuzz/seeds/driver_items
	mkdir -p $(FUZZ_CORPUS)/device_data
	$(FUZZ_RUN) build/fuzz/fuzz/device_data_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/device_data fuzz/seeds/device_data
	mkdir -p $(FUZZ_CORPUS)/journal $(FUZZ_CORPUS)/print_data
	$(FUZZ_RUN) build/fuzz/fuzz/spool_journal_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/journal fuzz/seeds/journal
	$(FUZZ_RUN) build/fuzz/fuzz/print_data_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/print_data fuzz/seeds/print_data
	mkdir -p $(FUZZ_CORPUS)/model_tables
	$(FUZZ_RUN) build/fuzz/fuzz/model_tables_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=8192 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/model_tables fuzz/seeds/model_tables fuzz/regressions/model_tables
	@for f in calibration_files:8192 profile_file:4096 registry_file:16384 model_files:4096 photo_tiles:70000 \
	  draw_objects:4096 overlay:8192 string_tables:4096 port_data:8192 link_store:4096; do \
	  n=$${f%%:*} && mkdir -p $(FUZZ_CORPUS)/$$n fuzz/regressions/$$n && \
	  $(FUZZ_RUN) build/fuzz/fuzz/$${n}_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=$${f##*:} -rss_limit_mb=2048 \
	    -print_final_stats=1 $(FUZZ_CORPUS)/$$n fuzz/seeds/$$n fuzz/regressions/$$n || exit 1; \
	done
	mkdir -p $(FUZZ_CORPUS)/property_file
	printf 'PO\014\000\000\003\000\000\000\000\000\000' > $(FUZZ_CORPUS)/property_file/seed.prp
	head -c 498 /dev/zero >> $(FUZZ_CORPUS)/property_file/seed.prp
	$(FUZZ_RUN) build/fuzz/fuzz/property_file_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=1024 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/property_file
	mkdir -p $(FUZZ_CORPUS)/bidi_reply
	printf '@BDC ST\r\nST:02;RC:00;IQ:0A1B65;PP:0101;CD:00030001000800010005;AI:CW:0532323333,MI:2A;\f' \
	  > $(FUZZ_CORPUS)/bidi_reply/seed.txt
	$(FUZZ_RUN) build/fuzz/fuzz/bidi_reply_fuzzer -max_total_time=$(FUZZ_SECONDS) -max_len=2048 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_CORPUS)/bidi_reply
