-- A real editor as the language server's client: headless Neovim (0.7's
-- vim.lsp.start_client and buf_attach_client) opens the story, breaks a name
-- in an unsaved edit, sees the diagnostic at its place, undoes it and sees it
-- cleared; then completion, definition, hover, references, code lenses,
-- the outline and rename.
-- Run by tests/lsp-nvim/run, which gives PLOTWEAVE and STORY.
local plotweave = os.getenv('PLOTWEAVE')
local root = os.getenv('STORY')
local failures = 0

local function check(condition, what)
  if condition then
    io.stdout:write('ok: ' .. what .. '\n')
  else
    failures = failures + 1
    io.stdout:write('FAILED: ' .. what .. '\n')
  end
end

local function finish()
  io.stdout:flush()
  if failures > 0 then vim.cmd('cquit 1') else vim.cmd('qall!') end
end

local ok, err = pcall(function()
  vim.cmd('edit ' .. root .. '/hall.pvd')
  local buf = vim.api.nvim_get_current_buf()
  local client_id = vim.lsp.start_client({
    name = 'plotweave',
    cmd = { plotweave, 'lsp' },
    root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = 'story' } },
    init_options = { plotweave = { debounce = 10 } },
  })
  check(client_id ~= nil, 'the server starts')
  vim.lsp.buf_attach_client(buf, client_id)
  local client = vim.lsp.get_client_by_id(client_id)
  check(vim.wait(10000, function() return client.initialized end, 20), 'the server initializes')

  local function errors()
    return vim.diagnostic.get(buf, { severity = vim.diagnostic.severity.ERROR })
  end
  local function request(method, params)
    local responses = vim.lsp.buf_request_sync(buf, method, params, 10000)
    if not responses or not responses[client_id] then return nil end
    return responses[client_id].result
  end
  local function at(line, character)
    return { textDocument = vim.lsp.util.make_text_document_params(buf),
             position = { line = line, character = character } }
  end

  -- An unsaved edit that breaks a name.
  vim.api.nvim_buf_set_lines(buf, 1, 2, false, { 'door: closed > op!en' })
  check(vim.wait(10000, function() return #errors() == 1 end, 20), 'the broken name is reported')
  local d = errors()[1]
  if d then
    check(d.lnum == 1 and d.col == 17 and d.end_col == 18,
          string.format('at the bad character (line %d, columns %d-%d)', d.lnum, d.col, d.end_col))
    check(d.message:find("Invalid character '!'", 1, true) ~= nil, 'with the checker\'s message')
  end
  vim.cmd('silent undo')
  check(vim.api.nvim_buf_get_lines(buf, 1, 2, false)[1] == 'door: closed > open', 'undo restores the line')
  check(vim.wait(10000, function() return #errors() == 0 end, 20), 'the diagnostic is cleared')

  -- Completion of a value after "aspect: ", typed on a new line.
  vim.api.nvim_buf_set_lines(buf, 5, 5, false, { '', '# look around', 'lamp: ' })
  local completion = request('textDocument/completion', at(7, 6))
  local labels = {}
  for _, item in ipairs((completion and (completion.items or completion)) or {}) do
    table.insert(labels, item.label)
  end
  table.sort(labels)
  check(table.concat(labels, ',') == 'off,on', 'completion after "lamp: " offers off and on: ' .. table.concat(labels, ','))
  vim.api.nvim_buf_set_lines(buf, 5, 8, false, {})

  -- Definition of "door" in line 5: its declaration in the aspect file.
  local definition = request('textDocument/definition', at(4, 18))
  if definition and definition[1] then definition = definition[1] end
  check(definition ~= nil and definition.uri == vim.uri_from_fname(root .. '/story.aspects')
        and definition.range.start.line == 0, 'definition leads to the aspect file')

  -- Hover on "door".
  local hover = request('textDocument/hover', at(4, 18))
  local text = hover and hover.contents and (hover.contents.value or '') or ''
  check(text:find('default `closed`', 1, true) ~= nil, 'hover shows the default: ' .. text)

  -- References of "door": the aspect file, twice here, once in the cellar.
  local refs = request('textDocument/references', { textDocument = vim.lsp.util.make_text_document_params(buf),
                                                    position = { line = 4, character = 18 },
                                                    context = { includeDeclaration = true } })
  check(refs ~= nil and #refs == 4, 'references find every mention of door: ' .. tostring(refs and #refs))

  -- Code lenses on both headers.
  local lenses = request('textDocument/codeLens', { textDocument = vim.lsp.util.make_text_document_params(buf) })
  check(lenses ~= nil and #lenses == 2 and lenses[1].command.title:find('1 way', 1, true) == 1,
        'a code lens on each header: ' .. ((lenses and lenses[1] and lenses[1].command.title) or ''))

  -- Outline.
  local symbols = request('textDocument/documentSymbol', { textDocument = vim.lsp.util.make_text_document_params(buf) })
  check(symbols ~= nil and #symbols == 2 and symbols[1].name == 'open the door'
        and symbols[2].name == 'light the lamp', 'the outline lists both headers')

  -- Rename "lamp" to "lantern" in every file.
  local edit = request('textDocument/rename', { textDocument = vim.lsp.util.make_text_document_params(buf),
                                                 position = { line = 4, character = 1 }, newName = 'lantern' })
  check(edit ~= nil and edit.changes ~= nil, 'rename answers with an edit')
  if edit then vim.lsp.util.apply_workspace_edit(edit, 'utf-16') end
  check(vim.api.nvim_buf_get_lines(buf, 4, 5, false)[1] == 'lantern: off > on & door: open', 'the buffer is renamed')
  local stairs = vim.fn.bufnr(root .. '/cellar/stairs.pvd')
  check(stairs > 0 and vim.api.nvim_buf_get_lines(stairs, 1, 2, false)[1] == 'lantern: on & door: open',
        'the other file is renamed')
  -- A name that breaks the rule is refused.
  local refused = vim.lsp.buf_request_sync(buf, 'textDocument/rename',
    { textDocument = vim.lsp.util.make_text_document_params(buf), position = { line = 4, character = 1 }, newName = 'lan:tern' }, 10000)
  check(refused and refused[client_id] and (refused[client_id].err or refused[client_id].error) ~= nil, 'a bad new name is refused')

  vim.lsp.stop_client(client_id)
end)
if not ok then
  failures = failures + 1
  io.stdout:write('FAILED: ' .. tostring(err) .. '\n')
end
finish()
