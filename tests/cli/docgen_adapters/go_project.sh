#!/usr/bin/env bash
# The Go adapter over a small server package: types, functions and receiver
# methods (pointer, generic and empty receivers), declarations no pattern
# covers, "//" runs (with an empty comment line, a directive, a blank line
# between two runs) and "/*" blocks (one-line, "/**", never closed). Tab
# indentation throughout; rerun from a CRLF copy.
set -uo pipefail
zorv=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
source "$(dirname "${BASH_SOURCE[0]}")/lib/check_rows.sh"
mkdir -p svc/server
cat >svc/server/server.go <<'GO'
// Package server runs the service.
package server

import "context"

// Server answers requests.
//
// It keeps no state.
//go:generate stringer -type=Mode
type Server struct {
	addr string // listen address
}

// Reader reads.

type Reader interface {
	Read(p []byte) (int, error)
}

// A stale note.

// config holds settings.
type config struct {
}

/* Starts serving. */
func (s *Server) Start(ctx context.Context) error {
	x := 1 // not a doc
	return nil
}

/** Stops serving. */
func (s *Server) stop() {
}

/// Pushes a value.
func (s *Stack[T]) Push(v T) {
}

func () Name() {
}

/*
 * Applies fn.
 */
func apply(fn func()) {
}

func main() {
}

type Handler func(w Writer)
type ID string
type Alias = Other
type (
	Point struct {
	}
)
func Map[T any](items []T) []T {
}
/* never closed
func Last() {
}
GO

cat >want <<'ROWS'
server/server.go 10 Server Struct Public 'type Server struct {' parent=None docs=['Server answers requests.', '', 'It keeps no state.', 'go:generate stringer -type=Mode'] gaps=MissingExamples
server/server.go 16 Reader Interface Public 'type Reader interface {' parent=None docs=['Reader reads.'] gaps=MissingExamples
server/server.go 23 config Struct Private 'type config struct {' parent=None docs=['config holds settings.'] gaps=MissingExamples
server/server.go 27 s *Server::Start Method Public 'method(ctx context.Context)' parent='s *Server' docs=['Starts serving.'] gaps=MissingExamples
server/server.go 33 s *Server::stop Method Public 'method()' parent='s *Server' docs=['Stops serving.'] gaps=MissingExamples
server/server.go 37 s *Stack[T]::Push Method Public 'method(v T)' parent='s *Stack[T]' docs=['/ Pushes a value.'] gaps=MissingExamples
server/server.go 40 ::Name Method Public 'method()' parent='' docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
server/server.go 46 apply Function Private 'func apply(fn func()' parent=None docs=['Applies fn.'] gaps=MissingExamples
server/server.go 49 main Function Private 'func main()' parent=None docs=placeholder gaps=MissingDocs,MissingSummary,MissingExamples
server/server.go 62 Last Function Public 'func Last()' parent=None docs=['never closed', 'func Last() {', '}'] gaps=MissingExamples
ROWS
check_rows svc want
if ((failures > 0)); then exit 1; fi
