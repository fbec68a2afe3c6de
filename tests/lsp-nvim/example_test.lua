-- The example story in headless Neovim: every request answers on it. The
-- story may grow, so what is checked is that each answer is there and
-- points into the story, not its exact content. Run by tests/lsp-nvim/run.
local plotweave = os.getenv('PLOTWEAVE')
local root = os.getenv('EXAMPLE')
local failures = 0
local function check(condition, what)
  io.stdout:write((condition and 'ok: ' or 'FAILED: ') .. what .. '\n')
  if not condition then failures = failures + 1 end
end

local ok, err = pcall(function()
  vim.cmd('edit ' .. root .. '/quay/arrival.pvd')
  local buf = vim.api.nvim_get_current_buf()
  local client_id = vim.lsp.start_client({
    name = 'plotweave', cmd = { plotweave, 'lsp' }, root_dir = root,
    workspace_folders = { { uri = vim.uri_from_fname(root), name = 'harbour' } },
  })
  vim.lsp.buf_attach_client(buf, client_id)
  local client = vim.lsp.get_client_by_id(client_id)
  check(vim.wait(10000, function() return client.initialized end, 20), 'the server initializes')
  local function request(method, params)
    local responses = vim.lsp.buf_request_sync(buf, method, params, 20000)
    return responses and responses[client_id] and responses[client_id].result
  end
  local doc = vim.lsp.util.make_text_document_params(buf)
  -- The first condition's aspect name on line 2: "harbourmaster".
  local at = { textDocument = doc, position = { line = 1, character = 2 } }

  local symbols = request('textDocument/documentSymbol', { textDocument = doc })
  check(symbols and #symbols > 0 and symbols[1].name == 'wake the harbourmaster', 'outline')
  local lenses = request('textDocument/codeLens', { textDocument = doc })
  check(lenses and #lenses > 0 and lenses[1].command.title:find('way', 1, true) ~= nil, 'code lens')
  local hover = request('textDocument/hover', at)
  check(hover and hover.contents and hover.contents.value:find('harbourmaster', 1, true) ~= nil, 'hover')
  local definition = request('textDocument/definition', at)
  if definition and definition[1] then definition = definition[1] end
  check(definition and definition.uri:sub(1, 7) == 'file://', 'definition')
  local refs = request('textDocument/references', { textDocument = doc, position = at.position,
                                                    context = { includeDeclaration = true } })
  check(refs and #refs >= 2, 'references')
  local completion = request('textDocument/completion', { textDocument = doc, position = { line = 1, character = 15 } })
  local items = completion and (completion.items or completion) or {}
  local labels = {}
  for _, item in ipairs(items) do labels[item.label] = true end
  check(labels['asleep'] and labels['awake'] and not labels[''], 'completion of the values after "harbourmaster:"')
  local edit = request('textDocument/rename', { textDocument = doc, position = at.position, newName = 'keeper of the harbour' })
  local files = 0
  for _ in pairs((edit and edit.changes) or {}) do files = files + 1 end
  check(files >= 1, 'rename edits ' .. files .. ' file(s)')
  vim.lsp.stop_client(client_id)
end)
if not ok then
  failures = failures + 1
  io.stdout:write('FAILED: ' .. tostring(err) .. '\n')
end
io.stdout:flush()
if failures > 0 then vim.cmd('cquit 1') else vim.cmd('qall!') end
