" Buffer settings for plotweave aspect files, which have no comments at all.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

setlocal comments= commentstring=
let b:undo_ftplugin = 'setlocal comments< commentstring<'
